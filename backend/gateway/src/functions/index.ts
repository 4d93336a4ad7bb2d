import type { IncomingHttpHeaders } from "node:http";
import type pg from "pg";
import type { RequestContext } from "../db.ts";
import { inumberCoupon } from "./inumberCoupon.ts";
import { kiccCancel } from "./kiccCancel.ts";

// Server functions by name. Each one answers like the hosted runtime's
// functions do: a status, headers and a body.
export interface FunctionRequest {
  name: string;
  method: string;
  headers: IncomingHttpHeaders;
  body: Buffer;
  context: RequestContext;
  // Runs database work in one transaction as the caller's role.
  withDb<T>(fn: (client: pg.PoolClient) => Promise<T>): Promise<T>;
}

export interface FunctionResponse {
  status: number;
  headers?: Record<string, string>;
  body?: string | Buffer;
}

export type ServerFunction = (req: FunctionRequest) => Promise<FunctionResponse>;

export const serverFunctions = new Map<string, ServerFunction>();

export function registerFunction(name: string, fn: ServerFunction): void {
  serverFunctions.set(name, fn);
}

registerFunction("inumber-coupon", inumberCoupon);
registerFunction("kicc-cancel", kiccCancel);
