const UUID_FORM = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

/** True only for a text of UUID form (8-4-4-4-12 hexadecimal digits), nothing around it. */
export function isPostgresUuid(value: unknown): value is string {
  return typeof value === "string" && UUID_FORM.test(value);
}

/**
 * A UUID in its canonical lower-case 8-4-4-4-12 form, whatever grouping, case
 * or braces it came in; any other text is given back as it is.
 */
export function normalizeUuid(text: string): string {
  if (typeof text !== "string") return text;
  let body = text;
  const opens = body.startsWith("{");
  const closes = body.endsWith("}");
  if (opens || closes) {
    if (!(opens && closes) || body.length < 2) return text;
    body = body.slice(1, -1);
  }
  const parts = body.split("-");
  if (parts.some((p) => p.length === 0 || p.length % 4 !== 0 || !/^[0-9a-fA-F]+$/.test(p)))
    return text;
  const hex = parts.join("");
  if (hex.length !== 32) return text;
  const h = hex.toLowerCase();
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
