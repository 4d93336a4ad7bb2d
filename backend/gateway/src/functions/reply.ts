import type { FunctionRequest, FunctionResponse } from "./index.ts";

// The common shapes of a server function's exchange: a JSON answer, and the
// request body read as a JSON object (null for anything else).

export function json(status: number, body: unknown): FunctionResponse {
  return {
    status,
    headers: { "Content-Type": "application/json; charset=utf-8" },
    body: JSON.stringify(body),
  };
}

export function jsonObjectBody(req: FunctionRequest): Record<string, unknown> | null {
  let body: unknown;
  try {
    body = JSON.parse(req.body.toString("utf8") || "null");
  } catch {
    return null;
  }
  return typeof body === "object" && body !== null && !Array.isArray(body)
    ? (body as Record<string, unknown>)
    : null;
}
