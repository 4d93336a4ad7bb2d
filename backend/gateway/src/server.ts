import { readFile } from "node:fs/promises";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import v8 from "node:v8";
import vm from "node:vm";
import { authError, AuthService } from "./auth.ts";
import type { GatewayConfig } from "./config.ts";
import { Database, type RequestContext } from "./db.ts";
import { toHttpError } from "./errors.ts";
import { FunctionFaults, parseFunctionFaults, phaseOf } from "./functionFaults.ts";
import { serverFunctions } from "./functions/index.ts";
import { HOOK_MODES, RPC_FAULTS, TestHooks, type HookMode, type RpcFault } from "./hooks.ts";
import {
  header,
  HttpError,
  parseJsonBody,
  readBody,
  restError,
  sendJson,
  sendRaw,
  sourceAddress,
} from "./http.ts";
import { Realtime } from "./realtime.ts";
import { readTable, writeTable, type WriteKind } from "./rest.ts";
import { argsFromQuery, callFunction, resolveFunction } from "./rpc.ts";
import { injectedError, parseRpcFaults, RpcFaults, sleep } from "./rpcFaults.ts";
import { SchemaCache } from "./schema.ts";

const ALLOWED_HEADERS =
  "authorization, apikey, x-client-info, content-type, accept, accept-profile, content-profile, prefer, " +
  "x-retry-count, x-supabase-api-version, x-store-id, range, x-region";
const EXPOSED_HEADERS =
  "Content-Range, Content-Profile, X-Supabase-Api-Version, x-relay-error, Preference-Applied";
const MEDIA_TYPES: Record<string, string> = {
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".mp4": "video/mp4",
};
const SINGLE_OBJECT = "application/vnd.pgrst.object+json";
// Auth bodies hold a token or a little metadata: anything larger is refused
// before it is read whole.
const AUTH_MAX_BODY_BYTES = 64 * 1024;

// Headers handed to procedures as request.headers: the ones procedures read.
// Credentials never go there.
const FORWARDED_HEADERS = ["x-store-id", "x-client-info", "user-agent", "origin"];
// Messages of one REST broadcast request.
const MAX_BROADCAST_MESSAGES = 100;

function forwardedHeaders(req: IncomingMessage): Record<string, string> {
  const out: Record<string, string> = {};
  for (const name of FORWARDED_HEADERS) {
    const v = req.headers[name];
    if (v !== undefined) out[name] = Array.isArray(v) ? v.join(", ") : v;
  }
  return out;
}

async function authBody(req: IncomingMessage): Promise<unknown> {
  try {
    return parseJsonBody(await readBody(req, AUTH_MAX_BODY_BYTES));
  } catch (err) {
    if (!(err instanceof HttpError) || err.status !== 413) throw err;
    // The rest of the body is drained unread when the answer is sent.
    throw authError(413, "request_too_large", "Request body is too large");
  }
}

// A full collection before the memory is read, so that what is left is what
// the gateway holds.
function collectGarbage(): void {
  v8.setFlagsFromString("--expose-gc");
  (vm.runInNewContext("gc") as () => void)();
}

function decodePath(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw restError(400, "PGRST100", `"failed to parse path" (${segment})`);
  }
}

export class Gateway {
  readonly db: Database;
  readonly schema: SchemaCache;
  readonly hooks = new TestHooks();
  readonly rpcFaults = new RpcFaults();
  readonly functionFaults = new FunctionFaults();
  private server: Server;
  private auth!: AuthService;
  // Aborted when the client of a request goes away before its answer.
  private readonly gone = new WeakMap<IncomingMessage, AbortSignal>();
  private realtime!: Realtime;

  constructor(private readonly config: GatewayConfig) {
    this.db = new Database(config);
    this.schema = new SchemaCache(this.db.meta);
    this.server = createServer((req, res) => {
      this.handle(req, res).catch((err) => {
        console.error("[gateway] request failed:", err);
        if (!res.headersSent) sendJson(res, 500, { message: "Internal server error" });
        else res.destroy();
      });
    });
    this.server.keepAliveTimeout = 65_000;
  }

  get address(): string {
    const a = this.server.address() as AddressInfo;
    return `http://${this.config.host}:${a.port}`;
  }

  async start(): Promise<number> {
    await this.schema.load();
    await new Promise<void>((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(this.config.port, this.config.host, () => resolve());
    });
    this.auth = new AuthService(this.config, `${this.address}/auth/v1`);
    this.realtime = new Realtime(this.config, this.db, this.schema, this.auth, this.hooks);
    await this.realtime.start();
    this.server.on("upgrade", (req, socket, head) => {
      const url = new URL(req.url ?? "/", "http://gateway");
      if (url.pathname.replace(/\/+$/, "") !== "/realtime/v1/websocket") {
        socket.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        socket.destroy();
        return;
      }
      this.realtime.handleUpgrade(req, socket, head, url);
    });
    return (this.server.address() as AddressInfo).port;
  }

  async stop(): Promise<void> {
    this.auth?.close();
    await this.realtime?.close();
    this.hooks.setMode("normal");
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
    await this.db.end();
  }

  private cors(req: IncomingMessage, res: ServerResponse): void {
    const origin = header(req, "origin");
    if (!origin) return;
    const loopback =
      this.config.corsAllowLoopback && /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/.test(origin);
    if (!loopback && !this.config.corsOrigins.includes(origin)) return;
    res.setHeader("Access-Control-Allow-Origin", origin);
    res.setHeader("Vary", "Origin");
    res.setHeader("Access-Control-Expose-Headers", EXPOSED_HEADERS);
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://gateway");
    const method = req.method ?? "GET";
    const gone = new AbortController();
    res.once("close", () => {
      if (!res.writableFinished) gone.abort();
    });
    this.gone.set(req, gone.signal);
    if (this.config.testHooks && url.pathname.startsWith("/__test/")) {
      return this.handleHook(req, res, url);
    }
    if (this.hooks.mode === "hang") {
      this.hooks.hold(req.socket);
      return;
    }
    this.cors(req, res);
    if (method === "OPTIONS") {
      res.writeHead(204, {
        "Access-Control-Allow-Methods": "GET, HEAD, POST, PATCH, PUT, DELETE, OPTIONS",
        "Access-Control-Allow-Headers": header(req, "access-control-request-headers") ?? ALLOWED_HEADERS,
        "Access-Control-Max-Age": "600",
        "Content-Length": "0",
      });
      res.end();
      return;
    }
    if (this.hooks.mode === "unavailable") {
      sendJson(res, 503, { message: "Service Unavailable" });
      return;
    }
    const p = url.pathname;
    const authHeaders = p.startsWith("/auth/v1/") ? AuthService.apiVersionHeader : {};
    try {
      if (p.startsWith("/storage/v1/object/public/")) return await this.serveMedia(req, res, p);
      this.checkApiKey(req, url);
      if (p === "/rest/v1" || p === "/rest/v1/") return this.restRoot(res);
      if (p.startsWith("/rest/v1/rpc/")) return await this.rpc(req, res, url, decodePath(p.slice(13)));
      if (p.startsWith("/rest/v1/")) return await this.table(req, res, url, decodePath(p.slice(9)));
      if (p.startsWith("/auth/v1/")) return await this.authRoute(req, res, url, p.slice(9));
      if (p.startsWith("/realtime/v1/api/broadcast")) return await this.restBroadcast(req, res, p);
      if (p.startsWith("/functions/v1/")) return await this.serverFunction(req, res, decodePath(p.slice(14)));
      sendJson(res, 404, { message: "no Route matched with those values" });
    } catch (err) {
      // Table and procedure errors arrive already mapped with the caller's
      // role; anything else is mapped as for the anonymous role.
      const e = err instanceof HttpError ? err : toHttpError(err, "anon");
      sendJson(res, e.status, e.body, { ...authHeaders, ...e.headers });
    }
  }

  private checkApiKey(req: IncomingMessage, url: URL): void {
    const key = header(req, "apikey") ?? url.searchParams.get("apikey") ?? undefined;
    const bearer = header(req, "authorization")?.match(/^Bearer\s+(.+)$/i)?.[1];
    if (key === this.config.publishableKey || (!key && bearer === this.config.publishableKey)) return;
    throw new HttpError(401, {
      message: "Invalid API key",
      hint: "Double check your Supabase `anon` or `service_role` API key.",
    });
  }

  private context(req: IncomingMessage): RequestContext {
    const ctx = this.auth.contextFor(header(req, "authorization"), forwardedHeaders(req), sourceAddress(req));
    return { ...ctx, signal: this.gone.get(req) };
  }

  private checkProfile(req: IncomingMessage, name: "accept-profile" | "content-profile"): void {
    const profile = header(req, name);
    if (profile && profile !== "public") {
      throw restError(406, "PGRST106", "The schema must be one of the following: public", null, null);
    }
  }

  private restRoot(res: ServerResponse): void {
    const paths: Record<string, unknown> = {};
    for (const name of [...this.schema.tables.keys()].sort()) paths[`/${name}`] = {};
    sendJson(res, 200, { swagger: "2.0", info: { title: "kiosk back end", version: "1" }, paths });
  }

  private async table(req: IncomingMessage, res: ServerResponse, url: URL, name: string): Promise<void> {
    const ctx = this.context(req);
    const method = req.method ?? "GET";
    const prefer = header(req, "prefer") ?? "";
    try {
      if (method === "GET" || method === "HEAD") {
        this.checkProfile(req, "accept-profile");
        const wantsCount = /count=(exact|planned|estimated)/.test(prefer);
        const single = (header(req, "accept") ?? "").includes(SINGLE_OBJECT);
        const result = await this.db.withRequest(ctx, { readOnly: true }, (c) =>
          readTable(c, this.schema, name, url.searchParams, wantsCount, this.config.limits.matchMaxLength),
        );
        const offset = Number(url.searchParams.get("offset") ?? "0");
        const range = result.rowCount === 0 ? "*" : `${offset}-${offset + result.rowCount - 1}`;
        const contentRange = `${range}/${result.total ?? "*"}`;
        if (single) {
          if (result.rowCount !== 1) {
            throw restError(
              406,
              "PGRST116",
              "Cannot coerce the result to a single JSON object",
              `The result contains ${result.rowCount} rows`,
            );
          }
          const obj = JSON.stringify((JSON.parse(result.body) as unknown[])[0]);
          sendRaw(
            res,
            200,
            obj,
            { "Content-Type": `${SINGLE_OBJECT}; charset=utf-8`, "Content-Range": contentRange },
            method === "HEAD",
          );
          return;
        }
        sendRaw(
          res,
          200,
          result.body,
          { "Content-Type": "application/json; charset=utf-8", "Content-Range": contentRange },
          method === "HEAD",
        );
        return;
      }
      this.checkProfile(req, "content-profile");
      let kind: WriteKind;
      if (method === "POST") {
        kind = prefer.includes("resolution=merge-duplicates")
          ? "upsert"
          : prefer.includes("resolution=ignore-duplicates")
            ? "ignore"
            : "insert";
      } else if (method === "PATCH") kind = "update";
      else if (method === "DELETE") kind = "delete";
      else throw restError(405, "PGRST117", `Unsupported HTTP method: ${method}`);
      const body = kind === "delete" ? undefined : parseJsonBody(await readBody(req));
      const result = await this.db.withRequest(ctx, { readOnly: false }, (c) =>
        writeTable(c, this.schema, name, kind, url.searchParams, body),
      );
      const status = method === "POST" ? 201 : 200;
      if (prefer.includes("return=representation")) {
        sendRaw(res, status, result.body, { "Content-Type": "application/json; charset=utf-8" });
      } else {
        sendRaw(res, method === "POST" ? 201 : 204, "", {});
      }
    } catch (err) {
      throw toHttpError(err, ctx.role);
    }
  }

  private async rpc(req: IncomingMessage, res: ServerResponse, url: URL, name: string): Promise<void> {
    const fault = this.hooks.rpcFault(name);
    if (fault === "hang") return this.hooks.hold(req.socket);
    if (fault === "fail")
      return sendJson(res, 500, { code: "XX000", message: "test hook: procedure failed" });
    if (fault === "refuse") {
      return sendJson(res, 200, { success: false, error_code: "TEST_REFUSED", accepted: [] });
    }
    if (fault === "indeterminate") {
      return sendJson(res, 200, {
        success: false,
        indeterminate: true,
        error: "TEST_INDETERMINATE",
        message: "test hook: the procedure cannot decide now",
      });
    }
    const ctx = this.context(req);
    const method = req.method ?? "POST";
    try {
      let args: Record<string, unknown>;
      if (method === "GET" || method === "HEAD") {
        this.checkProfile(req, "accept-profile");
        args = argsFromQuery(url.searchParams);
      } else if (method === "POST") {
        this.checkProfile(req, "content-profile");
        const body = parseJsonBody(await readBody(req));
        if (body === undefined) args = {};
        else if (typeof body === "object" && body !== null && !Array.isArray(body))
          args = body as Record<string, unknown>;
        else throw restError(400, "PGRST102", "Empty or invalid json");
      } else {
        throw restError(405, "PGRST117", `Unsupported HTTP method: ${method}`);
      }
      const fn = await resolveFunction(this.schema, name, Object.keys(args));
      const readOnly = method === "GET" || method === "HEAD";
      const injected = this.config.testHooks ? this.rpcFaults.take(name) : null;
      if (injected?.action === "delay") await sleep(injected.delayMs);
      if (injected?.action === "fail") throw injectedError(injected, ctx.role);
      const result = await this.db.withRequest(ctx, { readOnly }, (c) => callFunction(c, fn, args));
      if (injected?.action === "commit_then_drop") {
        await sleep(injected.delayMs);
        req.socket.destroy();
        return;
      }
      if (result.body === null) {
        sendRaw(res, 204, "", {});
        return;
      }
      sendRaw(
        res,
        200,
        result.body,
        { "Content-Type": "application/json; charset=utf-8" },
        method === "HEAD",
      );
    } catch (err) {
      throw toHttpError(err, ctx.role);
    }
  }

  private async authRoute(req: IncomingMessage, res: ServerResponse, url: URL, route: string): Promise<void> {
    const h = AuthService.apiVersionHeader;
    const method = req.method ?? "GET";
    if (route === "signup" && method === "POST") {
      const source = sourceAddress(req);
      this.auth.checkSignupAllowance(source);
      sendJson(res, 200, this.auth.signUp(await authBody(req), source), h);
    } else if (route === "token" && method === "POST") {
      if (url.searchParams.get("grant_type") !== "refresh_token") {
        throw new HttpError(
          400,
          { code: "validation_failed", error_code: "validation_failed", msg: "unsupported_grant_type" },
          h,
        );
      }
      sendJson(res, 200, this.auth.refresh(await authBody(req)), h);
    } else if (route === "logout" && method === "POST") {
      this.auth.logout(header(req, "authorization"), url.searchParams.get("scope") ?? "global");
      sendRaw(res, 204, "", h);
    } else if (route === "user" && method === "GET") {
      sendJson(res, 200, this.auth.user(header(req, "authorization")), h);
    } else if (route === "settings" && method === "GET") {
      sendJson(
        res,
        200,
        { external: { anonymous_users: true, email: false, phone: false }, disable_signup: false },
        h,
      );
    } else if (route === "health" && method === "GET") {
      sendJson(res, 200, { name: "GoTrue", description: "kiosk stand-in" }, h);
    } else {
      throw new HttpError(404, { code: "not_found", error_code: "not_found", msg: "Not Found" }, h);
    }
  }

  // A broadcast over REST goes only where a socket of the same caller could
  // send it: with a token that holds, to a topic that may be joined.
  private async checkBroadcast(req: IncomingMessage, topics: string[]): Promise<void> {
    const bearer = header(req, "authorization")?.match(/^Bearer\s+(.+)$/i)?.[1];
    const role = this.realtime.roleFor(bearer);
    if (typeof role === "object") throw new HttpError(401, { message: `InvalidJWTToken: ${role.error}` });
    for (const topic of topics) {
      const refusal = await this.realtime.topicRefusal(topic);
      if (refusal) throw new HttpError(403, { message: refusal });
    }
  }

  // The REST fallback of channel sends, and httpSend's per-event form.
  private async restBroadcast(req: IncomingMessage, res: ServerResponse, p: string): Promise<void> {
    if (req.method !== "POST") throw new HttpError(405, { message: "Method Not Allowed" });
    const body = await readBody(req);
    const perEvent = /^\/realtime\/v1\/api\/broadcast\/([^/]+)\/events\/([^/]+)$/.exec(p);
    if (perEvent) {
      const topic = decodePath(perEvent[1]);
      const event = decodePath(perEvent[2]);
      await this.checkBroadcast(req, [topic]);
      const binary = (header(req, "content-type") ?? "").includes("octet-stream");
      this.realtime.broadcast(
        `realtime:${topic}`,
        event,
        binary ? body : parseJsonBody(body),
        null,
        binary ? body : null,
      );
      sendRaw(res, 202, "", {});
      return;
    }
    if (p.replace(/\/+$/, "") !== "/realtime/v1/api/broadcast")
      throw new HttpError(404, { message: "Not Found" });
    const parsed = parseJsonBody(body) as { messages?: unknown } | undefined;
    const messages = Array.isArray(parsed?.messages) ? (parsed.messages as Record<string, unknown>[]) : null;
    if (!messages) throw new HttpError(400, { message: "messages must be a list" });
    if (messages.length > MAX_BROADCAST_MESSAGES)
      throw new HttpError(400, { message: `at most ${MAX_BROADCAST_MESSAGES} messages per request` });
    for (const m of messages) {
      if (typeof m.topic !== "string" || typeof m.event !== "string") {
        throw new HttpError(400, { message: "every message needs a topic and an event" });
      }
    }
    await this.checkBroadcast(req, [...new Set(messages.map((m) => m.topic as string))]);
    for (const m of messages) {
      this.realtime.broadcast(`realtime:${m.topic}`, m.event as string, m.payload ?? {}, null, null);
    }
    sendRaw(res, 202, "", {});
  }

  private async serverFunction(req: IncomingMessage, res: ServerResponse, name: string): Promise<void> {
    const fn = serverFunctions.get(name);
    if (!fn) {
      sendJson(res, 404, { code: "NOT_FOUND", message: "Requested function was not found" });
      return;
    }
    const context = this.context(req);
    const body = await readBody(req);
    const fault = this.config.testHooks ? this.functionFaults.take(name, phaseOf(body)) : null;
    if (fault?.action === "fail") {
      sendJson(res, fault.status, { success: false, error: fault.error });
      return;
    }
    if (fault?.action === "delay") await sleep(fault.delayMs);
    const out = await fn({
      name,
      method: req.method ?? "POST",
      headers: req.headers,
      body,
      context,
      withDb: (work) => this.db.withRequest(context, { readOnly: false, transaction: true }, work),
    });
    if (fault?.action === "commit_then_drop") {
      await sleep(fault.delayMs);
      req.socket.destroy();
      return;
    }
    const payload = out.body ?? "";
    res.writeHead(out.status, {
      "Content-Length": Buffer.byteLength(payload).toString(),
      ...(out.headers ?? {}),
    });
    res.end(payload);
  }

  private async serveMedia(req: IncomingMessage, res: ServerResponse, p: string): Promise<void> {
    if (!this.config.mediaDir)
      throw new HttpError(404, { statusCode: "404", error: "not_found", message: "Object not found" });
    let rel: string;
    try {
      rel = decodeURIComponent(p.slice("/storage/v1/object/public/".length));
    } catch {
      throw new HttpError(404, { statusCode: "404", error: "not_found", message: "Object not found" });
    }
    const root = path.resolve(this.config.mediaDir);
    const file = path.resolve(root, rel);
    const ext = path.extname(file).toLowerCase();
    if (!file.startsWith(root + path.sep) || !(ext in MEDIA_TYPES)) {
      throw new HttpError(404, { statusCode: "404", error: "not_found", message: "Object not found" });
    }
    let data: Buffer;
    try {
      data = await readFile(file);
    } catch {
      throw new HttpError(404, { statusCode: "404", error: "not_found", message: "Object not found" });
    }
    res.writeHead(200, {
      "Content-Type": MEDIA_TYPES[ext],
      "Content-Length": data.length.toString(),
      "Cache-Control": "public, max-age=300",
    });
    res.end(req.method === "HEAD" ? undefined : data);
  }

  private async handleHook(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    if (req.method !== "POST") throw new HttpError(405, { message: "Method Not Allowed" });
    if (url.pathname === "/__test/hooks") {
      const body = parseJsonBody(await readBody(req)) as { mode?: string } | undefined;
      const mode = body?.mode as HookMode | undefined;
      if (!mode || !HOOK_MODES.includes(mode)) {
        sendJson(res, 400, { message: `mode must be one of ${HOOK_MODES.join(", ")}` });
        return;
      }
      this.hooks.setMode(mode);
      if (mode === "unavailable") this.realtime.dropAll();
      sendJson(res, 200, { mode });
      return;
    }
    if (url.pathname === "/__test/rpc-fault") {
      const body = parseJsonBody(await readBody(req)) as { procedure?: unknown; fault?: string } | undefined;
      const fault = body?.fault as RpcFault | undefined;
      if (typeof body?.procedure !== "string" || !fault || !RPC_FAULTS.includes(fault)) {
        sendJson(res, 400, { message: `procedure and fault (${RPC_FAULTS.join(", ")}) required` });
        return;
      }
      this.hooks.setRpcFault(body.procedure, fault);
      sendJson(res, 200, { procedure: body.procedure, fault });
      return;
    }
    if (url.pathname === "/__test/rpc-faults") {
      try {
        this.rpcFaults.replace(parseRpcFaults(parseJsonBody(await readBody(req))));
      } catch (err) {
        sendJson(res, 400, { message: (err as Error).message });
        return;
      }
      sendJson(res, 200, { ok: true });
      return;
    }
    if (url.pathname === "/__test/rpc-calls") {
      sendJson(res, 200, this.rpcFaults.counts());
      return;
    }
    if (url.pathname === "/__test/function-faults") {
      try {
        this.functionFaults.replace(parseFunctionFaults(parseJsonBody(await readBody(req))));
      } catch (err) {
        sendJson(res, 400, { message: (err as Error).message });
        return;
      }
      sendJson(res, 200, { ok: true });
      return;
    }
    if (url.pathname === "/__test/function-calls") {
      sendJson(res, 200, this.functionFaults.counts());
      return;
    }
    if (url.pathname === "/__test/memory") {
      collectGarbage();
      sendJson(res, 200, { ...process.memoryUsage(), auth: this.auth.counts() });
      return;
    }
    if (url.pathname === "/__test/drop-sockets") {
      this.realtime.dropAll();
      sendJson(res, 200, { dropped: true });
      return;
    }
    sendJson(res, 404, { message: "unknown test hook" });
  }
}
