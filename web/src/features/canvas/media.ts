// Media types of graph-input previews, and which files the page reads for one.

export const MEDIA_TYPES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  avif: "image/avif",
  heic: "image/heic",
  mp4: "video/mp4",
  m4v: "video/mp4",
  mov: "video/quicktime",
  webm: "video/webm",
  mp3: "audio/mpeg",
  wav: "audio/wav",
  ogg: "audio/ogg",
  // The backend types imported m4a files so; one spelling on both sides.
  m4a: "audio/mp4",
  flac: "audio/flac",
};

/** By the lower-cased text after the path's last "." (the whole path when it has none). */
export function mediaTypeOf(path: string): string | undefined {
  const extension = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return Object.prototype.hasOwnProperty.call(MEDIA_TYPES, extension) ? MEDIA_TYPES[extension] : undefined;
}

export type MediaKind = "image" | "video" | "audio";

export function mediaKind(type: string | undefined): MediaKind | undefined {
  if (type?.startsWith("image/")) return "image";
  if (type?.startsWith("video/")) return "video";
  if (type?.startsWith("audio/")) return "audio";
  return undefined;
}

/**
 * A preview reads the whole file into the page, so it is read only for files whose size an import
 * reported and that are at most this large; other files show their name alone.
 */
export const PREVIEW_SIZE_LIMIT = 32 * 1024 * 1024;

export function previewReadable(sizeBytes: number | undefined): boolean {
  return sizeBytes !== undefined && sizeBytes <= PREVIEW_SIZE_LIMIT;
}

/** The file name shown on the card: the path's last segment. */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}
