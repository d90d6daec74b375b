import { describe, expect, it } from "vitest";
import { fileNameOf, mediaKind, mediaTypeOf } from "./media";

describe("mediaTypeOf", () => {
  it.each([
    ["assets/b/clip.MOV", "video/quicktime"],
    ["assets/b/clip.final", undefined],
    ["assets/b/song.m4a", "audio/mp4"],
    ["photo.JPEG", "image/jpeg"],
    ["a.m4v", "video/mp4"],
    ["png", "image/png"],
    ["assets/README", undefined],
    ["model.glb", undefined],
  ])("%s", (path, type) => {
    expect(mediaTypeOf(path)).toBe(type);
  });

  it("sorts types into image, video and audio", () => {
    expect(["image/png", "video/webm", "audio/flac", "application/pdf", undefined].map(mediaKind)).toEqual(["image", "video", "audio", undefined, undefined]);
  });
});

describe("fileNameOf", () => {
  it("names a file by the path's last segment", () => {
    expect([fileNameOf("assets/b/a.png"), fileNameOf("a.png")]).toEqual(["a.png", "a.png"]);
  });
});
