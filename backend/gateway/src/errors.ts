import type { DbRole } from "./db.ts";
import { HttpError } from "./http.ts";
import { ClientGoneError } from "./sourceLimit.ts";

interface PgLikeError {
  code?: string;
  message: string;
  detail?: string;
  hint?: string;
}

function isPgError(err: unknown): err is PgLikeError {
  return (
    typeof err === "object" &&
    err !== null &&
    typeof (err as PgLikeError).code === "string" &&
    "severity" in err
  );
}

// HTTP status of a SQLSTATE, as the hosted REST layer maps them.
export function statusForSqlState(code: string, role: DbRole): number {
  if (code === "42501") return role === "anon" ? 401 : 403;
  if (code === "42883" || code === "42P01") return 404;
  if (code === "23505" || code === "23503") return 409;
  if (code === "25006") return 405;
  if (/^PT\d{3}$/.test(code)) return Number(code.slice(2));
  if (code.startsWith("08") || code.startsWith("53")) return 503;
  if (code === "P0001") return 400;
  if (/^(09|0L|0P|25|28|2D|38|39|3B|40|54|55|57|58|F0|HV|P0|XX)/.test(code)) return 500;
  return 400;
}

// A database error in the REST layer's shape; anything else stays an internal
// error whose text is not shown to the caller.
export function toHttpError(err: unknown, role: DbRole): HttpError {
  if (err instanceof HttpError) return err;
  // Nobody reads this answer.
  if (err instanceof ClientGoneError) return new HttpError(499, { message: err.message });
  if (isPgError(err)) {
    const code = err.code ?? "";
    return new HttpError(statusForSqlState(code, role), {
      code,
      details: err.detail ? err.detail : null,
      hint: err.hint ? err.hint : null,
      message: err.message,
    });
  }
  const sys = err as NodeJS.ErrnoException;
  if (sys && typeof sys.code === "string" && /^E[A-Z]+$/.test(sys.code)) {
    console.error("[gateway] database unreachable:", sys.message);
    return new HttpError(503, {
      code: "PGRST000",
      details: null,
      hint: null,
      message: "Could not connect with the database",
    });
  }
  console.error("[gateway] internal error:", err);
  return new HttpError(500, {
    code: "PGRST500",
    details: null,
    hint: null,
    message: "Internal server error",
  });
}
