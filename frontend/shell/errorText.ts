/**
 * The text of an error-like value: a string as it is, an Error's message, and
 * the message of a plain object as the back end's replies and the bridge's
 * failures carry it. Callers differ in what else they show, so the rest is a
 * choice of theirs rather than a helper of their own.
 */
export interface ErrorTextRules {
  /** A bare string is its own text (default); when false it reads as having none. */
  strings?: boolean;
  /** The message of an object that is no Error counts too (default). */
  objectMessages?: boolean;
  /**
   * What a value without a message reads as: "" (default), `String(value)`, or
   * `String(value)` with null and undefined still "".
   */
  otherwise?: "empty" | "string" | "string-unless-nullish";
  /** Shown instead of a text that is empty or only spaces. */
  fallback?: string;
}

function messageOf(error: object, objectMessages: boolean): string | undefined {
  if (!(error instanceof Error) && !objectMessages) return undefined;
  const message = (error as { message?: unknown }).message;
  return typeof message === "string" ? message : undefined;
}

function found(error: unknown, rules: ErrorTextRules): string {
  if (typeof error === "string") return rules.strings === false ? "" : error;
  const message =
    error !== null && typeof error === "object"
      ? messageOf(error, rules.objectMessages !== false)
      : undefined;
  if (message !== undefined) return message;
  switch (rules.otherwise ?? "empty") {
    case "empty":
      return "";
    case "string":
      return String(error);
    case "string-unless-nullish":
      return error === null || error === undefined ? "" : String(error);
  }
}

export function errorText(error: unknown, rules: ErrorTextRules = {}): string {
  const text = found(error, rules);
  return rules.fallback !== undefined && text.trim() === "" ? rules.fallback : text;
}
