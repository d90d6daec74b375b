export type OstrelMode = "easy" | "pro";
export type OstrelView = "app" | "canvas" | "board" | "program" | "json" | "prepare" | "runs" | "catalog" | "inspector";
