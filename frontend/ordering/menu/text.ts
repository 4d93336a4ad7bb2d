// How the menu conversion reads untyped columns of the back end's rows.

export type Row = Record<string, unknown>;

export const isText = (v: unknown): v is string => typeof v === "string";
export const textOrNull = (v: unknown): string | null => (isText(v) ? v : null);
export const textOrEmpty = (v: unknown): string => (isText(v) ? v : "");
