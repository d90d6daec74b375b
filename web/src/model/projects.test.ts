import { describe, expect, it } from "vitest";
import { decodeOstrelProjectPackage, type OstrelDocument, type OstrelProjectPackage } from "./documents";
import { createGraph, createSidecar } from "./graph";
import { createProgramFromGraph } from "./program";
import {
  REPLACEMENT_SAVED,
  firstSavePath,
  missingModelsNotice,
  packageFileName,
  packageText,
  parseTags,
  projectDate,
  publication,
  publishDefaults,
  replacementDocument,
  templateHeading,
  type Replacement,
} from "./projects";

const graph = (name: string) => ({ ...createGraph(), name });

describe("names made from a graph's name", () => {
  it.each([
    ["My Flow!", "workflows/my-flow", "my-flow.vorngraph.json"],
    ["Portrait Batch", "workflows/portrait-batch", "portrait-batch.vorngraph.json"],
    ["!!!", "workflows/workflow", "workflow.vorngraph.json"],
    ["", "workflows/workflow", "workflow.vorngraph.json"],
    ["Über Flow", "workflows/ber-flow", "ber-flow.vorngraph.json"],
  ])("%j", (name, path, fileName) => {
    expect(firstSavePath(name)).toBe(path);
    expect(packageFileName(name)).toBe(fileName);
  });
});

describe("the package file", () => {
  const projectPackage = (): OstrelProjectPackage => ({
    contract_version: "vorn.run/graph-ostrel-project.v1",
    graph: graph("Portrait Batch"),
    inputs: { prompt: "a fox" },
    sidecar: createSidecar(),
  });

  it("is two-space JSON ending in exactly one newline, the same for the same document", () => {
    const text = packageText(projectPackage());
    expect(text.endsWith("}\n")).toBe(true);
    expect(text.endsWith("\n\n")).toBe(false);
    expect(text.split("\n")[1]).toBe('  "contract_version": "vorn.run/graph-ostrel-project.v1",');
    expect(packageText(projectPackage())).toBe(text);
    expect(JSON.parse(text)).toEqual(projectPackage());
  });

  it("holds the decoded package in the decoder's order, a program after the sidecar", () => {
    const program = createProgramFromGraph(graph("Portrait Batch"));
    // A reply in the backend's key order, with a member the decoder does not keep.
    const { contract_version, graph: g, inputs, sidecar } = projectPackage();
    const reply = { contract_version, extra: 1, graph: g, inputs, program, sidecar };
    const keys = (value: unknown) => Object.keys(JSON.parse(packageText(decodeOstrelProjectPackage(value))));
    expect(keys(reply)).toEqual(["contract_version", "graph", "inputs", "sidecar", "program"]);
    expect(keys({ ...reply, program: undefined })).toEqual(["contract_version", "graph", "inputs", "sidecar"]);
  });
});

describe("publishing", () => {
  it.each([
    [" portrait , ,video", ["portrait", "video"]],
    ["", []],
    [" , ,", []],
    ["one", ["one"]],
    ["a b, c", ["a b", "c"]],
  ])("tags %j", (text, tags) => {
    expect(parseTags(text)).toEqual(tags);
  });

  it("proposes the graph's slug, name and a description, without tags", () => {
    expect(publishDefaults(graph("Portrait Batch"))).toEqual({
      template_id: "portrait-batch",
      title: "Portrait Batch",
      description: "Reusable Portrait Batch workflow.",
      tags: "",
    });
  });

  it("sends the form's texts as they are and its tags parsed", () => {
    expect(publication({ template_id: "p", title: " T ", description: "D", tags: " portrait , ,video" })).toEqual({
      template_id: "p",
      title: " T ",
      description: "D",
      tags: ["portrait", "video"],
    });
  });
});

describe("display", () => {
  it.each([
    ["Tone demo", "Tone demo"],
    ["", "Workflow template"],
  ])("the template dialog's heading for %j", (name, heading) => {
    expect(templateHeading(graph(name))).toBe(heading);
  });

  it("shows a project's date in the given locale, and a text that is no time unchanged", () => {
    expect(projectDate("2026-03-04T10:20:30.5+00:00", "en-US")).toBe(new Date("2026-03-04T10:20:30.5Z").toLocaleDateString("en-US"));
    expect(projectDate("yesterday")).toBe("yesterday");
  });

  it.each([
    [[], null],
    [["image-xl-licensed"], "This graph needs a model you haven\u2019t installed"],
    [["image-xl-licensed", "video-lite-v1"], "This graph needs 2 models you haven\u2019t installed"],
  ])("the missing-model notice for %j", (missing, title) => {
    const notice = missingModelsNotice(missing);
    expect(notice?.title ?? null).toBe(title);
    if (notice) {
      expect(notice.message).toBe(`${missing.join(", ")}. Choose another model on the node or use an executor with the required model.`);
    }
  });
});

describe("what replaces the document", () => {
  const program = createProgramFromGraph(graph("P"));
  const source: OstrelDocument = { graph: graph("P"), inputs: { a: 1 }, sidecar: createSidecar(), program };

  it.each<[Replacement, boolean, boolean]>([
    ["open", true, true],
    ["import", false, true],
    ["template", false, false],
    ["comfy", false, false],
  ])("%s: saved %s, program kept %s", (kind, saved, keepsProgram) => {
    expect(REPLACEMENT_SAVED[kind]).toBe(saved);
    const replaced = replacementDocument(kind, { ...source, ...({ document: { exit_code: 0 } } as object) });
    expect(Object.keys(replaced)).toEqual(keepsProgram ? ["graph", "inputs", "sidecar", "program"] : ["graph", "inputs", "sidecar"]);
    expect(replaced.graph).toBe(source.graph);
  });

  it("leaves out a program the source does not have", () => {
    expect("program" in replacementDocument("open", { ...source, program: undefined })).toBe(false);
  });
});
