// A value's JSON text with every object's keys in the web view's default
// collation (not in code-unit order, as the refund's wire JSON is), without
// white space, and a short fingerprint of it, which names what was about to be
// charged in a purchase record.

const collator = new Intl.Collator();

function collated(value: unknown): string | undefined {
  if (value === null) return "null";
  switch (typeof value) {
    case "string":
    case "boolean":
      return JSON.stringify(value);
    case "number":
      return Number.isFinite(value) ? JSON.stringify(value) : "null";
    case "object":
      break;
    default:
      // Like JSON: undefined and functions have no text (dropped from objects).
      return undefined;
  }
  const toJson = (value as { toJSON?: () => unknown }).toJSON;
  if (typeof toJson === "function") return collated(toJson.call(value));
  if (Array.isArray(value)) {
    return `[${value.map((element) => collated(element) ?? "null").join(",")}]`;
  }
  const members: string[] = [];
  for (const key of Object.keys(value as object).sort(collator.compare)) {
    const text = collated((value as Record<string, unknown>)[key]);
    if (text !== undefined) members.push(`${JSON.stringify(key)}:${text}`);
  }
  return `{${members.join(",")}}`;
}

export function collatedJson(value: unknown): string {
  return collated(value) ?? "null";
}

/** "fnv1a32:" + 32-bit FNV-1a over the text's UTF-16 code units + ":" + their count. */
export function fingerprintCollatedJson(value: unknown): string {
  const text = collatedJson(value);
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193) >>> 0;
  }
  return `fnv1a32:${hash.toString(16).padStart(8, "0")}:${text.length}`;
}
