import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import pg from "pg";
import { WebSocketServer, type WebSocket, type RawData } from "ws";
import type { AuthService } from "./auth.ts";
import type { GatewayConfig } from "./config.ts";
import { quoteIdent, type Database, type DbRole } from "./db.ts";
import type { TestHooks } from "./hooks.ts";
import { sourceAddress } from "./http.ts";
import type { SchemaCache, TableInfo } from "./schema.ts";

// Realtime on the Phoenix protocol: vsn 2.0.0 array frames (and the older
// object frames), postgres_changes bindings fed from the database's change
// queue, broadcast (with the binary user-broadcast frames), heartbeat, token
// updates and leave.

type Frame = [string | null, string | null, string, string, unknown];

interface ChangeFilter {
  column: string;
  op: "eq" | "neq" | "lt" | "lte" | "gt" | "gte" | "in";
  value: string;
  list: string[];
}

interface Binding {
  id: number;
  event: string;
  schema: string;
  table: string;
  filter: ChangeFilter | null;
}

interface Channel {
  topic: string;
  // The store the topic names ("store:{storeId}:bus"); row changes reach the
  // channel only when that store could read the row.
  storeId: string | null;
  joinRef: string | null;
  role: DbRole;
  broadcastSelf: boolean;
  broadcastAck: boolean;
  bindings: Binding[];
}

interface Client {
  ws: WebSocket;
  legacy: boolean;
  channels: Map<string, Channel>;
  source: string;
}

interface ChangeRow {
  id: string;
  schema_name: string;
  table_name: string;
  change_type: string;
  record: Record<string, unknown> | null;
  // The whole old row; what the subscribers get of it is cut here.
  old_record: Record<string, unknown> | null;
  commit_timestamp: string;
}

// Whether a subscriber could read the row after the change and before it.
interface Visibility {
  after: boolean;
  before: boolean;
}

interface Target {
  client: Client;
  channel: Channel;
  ids: number[];
}

const STORE_TOPIC_RE = /^realtime:store:([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}):bus$/i;

export function topicStoreId(topic: string): string | null {
  return STORE_TOPIC_RE.exec(topic)?.[1].toLowerCase() ?? null;
}

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// The store a topic names ("store:{id}" or "store:{id}:…", with or without
// the "realtime:" prefix of a joined channel), or undefined for a topic that
// names none.
export function topicNamedStore(topic: string): string | undefined {
  const m = /^(?:realtime:)?store:([^:]*)(?::|$)/.exec(topic);
  return m ? m[1].toLowerCase() : undefined;
}

// The ids of the chain's stores, read again when a topic names one not seen
// yet, at most once a second however many such topics arrive.
class StoreDirectory {
  private ids = new Set<string>();
  private loadedAt = 0;
  private loading: Promise<void> | null = null;

  constructor(private readonly pool: pg.Pool) {}

  async exists(id: string): Promise<boolean> {
    if (!UUID_RE.test(id)) return false;
    if (this.ids.has(id)) return true;
    await this.reload();
    return this.ids.has(id);
  }

  note(id: unknown): void {
    if (typeof id === "string") this.ids.add(id.toLowerCase());
  }

  reload(): Promise<void> {
    this.loading ??= (async () => {
      const wait = this.loadedAt + 1000 - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      try {
        const r = await this.pool.query<{ id: string }>("select id::text as id from realtime.store_ids() id");
        this.ids = new Set(r.rows.map((row) => row.id));
      } finally {
        this.loadedAt = Date.now();
        this.loading = null;
      }
    })();
    return this.loading;
  }
}

const scopeKey = (channel: Channel) => `${channel.role}|${channel.storeId ?? ""}`;

function keyOnly(row: Record<string, unknown> | null, primaryKey: string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const column of primaryKey) if (row && column in row) out[column] = row[column];
  return out;
}

const FILTER_RE = /^([^=]+)=(eq|neq|lt|lte|gt|gte|in)\.(.*)$/s;

export function parseChangeFilter(text: string): ChangeFilter | null {
  const m = FILTER_RE.exec(text);
  if (!m) return null;
  const op = m[2] as ChangeFilter["op"];
  let list: string[] = [];
  if (op === "in") {
    const inner = m[3].replace(/^\(/, "").replace(/\)$/, "");
    list = inner === "" ? [] : inner.split(",").map((v) => v.trim().replace(/^"(.*)"$/, "$1"));
  }
  return { column: m[1].trim(), op, value: m[3], list };
}

function compare(a: unknown, b: string): number | null {
  if (a === null || a === undefined) return null;
  const an = typeof a === "number" ? a : Number(a);
  const bn = Number(b);
  if (
    typeof a !== "boolean" &&
    Number.isFinite(an) &&
    Number.isFinite(bn) &&
    String(a).trim() !== "" &&
    b.trim() !== ""
  ) {
    return an === bn ? 0 : an < bn ? -1 : 1;
  }
  const as = typeof a === "object" ? JSON.stringify(a) : String(a);
  return as === b ? 0 : as < b ? -1 : 1;
}

export function filterMatches(
  filter: ChangeFilter,
  row: Record<string, unknown> | null,
  uuidColumn: boolean,
): boolean {
  if (!row || !(filter.column in row)) return false;
  let value = row[filter.column];
  if (uuidColumn && typeof value === "string") value = value.toLowerCase();
  const norm = (v: string) => (uuidColumn ? v.toLowerCase() : v);
  if (filter.op === "in") return filter.list.some((v) => compare(value, norm(v)) === 0);
  const c = compare(value, norm(filter.value));
  if (c === null) return false;
  switch (filter.op) {
    case "eq":
      return c === 0;
    case "neq":
      return c !== 0;
    case "lt":
      return c < 0;
    case "lte":
      return c <= 0;
    case "gt":
      return c > 0;
    case "gte":
      return c >= 0;
  }
}

// Kind 3, client → server: header of seven bytes, then join_ref, ref, topic,
// event, meta and payload.
export function decodeUserBroadcastPush(data: Buffer) {
  if (data.length < 7 || data[0] !== 3) return null;
  const [joinRefLen, refLen, topicLen, eventLen, metaLen, encoding] = [
    data[1],
    data[2],
    data[3],
    data[4],
    data[5],
    data[6],
  ];
  let o = 7;
  const take = (n: number) => {
    const s = data.subarray(o, o + n);
    o += n;
    return s;
  };
  const joinRef = take(joinRefLen).toString("utf8");
  const ref = take(refLen).toString("utf8");
  const topic = take(topicLen).toString("utf8");
  const event = take(eventLen).toString("utf8");
  const meta = take(metaLen).toString("utf8");
  const rest = data.subarray(o);
  if (o > data.length) return null;
  let payload: unknown = rest;
  if (encoding === 1) {
    try {
      payload = JSON.parse(rest.toString("utf8") || "{}");
    } catch {
      return null;
    }
  }
  return {
    joinRef: joinRef || null,
    ref: ref || null,
    topic,
    event,
    meta: meta ? safeJson(meta) : null,
    payload,
    encoding,
  };
}

function safeJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// Kind 4, server → client: header of five bytes, then topic, event, meta and
// payload.
export function encodeUserBroadcast(
  topic: string,
  event: string,
  payload: unknown,
  binary: Buffer | null,
): Buffer {
  const t = Buffer.from(topic, "utf8");
  const e = Buffer.from(event, "utf8");
  const body = binary ?? Buffer.from(JSON.stringify(payload ?? {}), "utf8");
  const head = Buffer.from([4, t.length, e.length, 0, binary ? 0 : 1]);
  return Buffer.concat([head, t, e, body]);
}

export class Realtime {
  private wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private clients = new Set<Client>();
  private nextBindingId = 1;
  private readonly pool: pg.Pool;
  private listener: pg.Client | null = null;
  private queue: Promise<void> = Promise.resolve();
  private pruneTimer: NodeJS.Timeout | null = null;
  private closed = false;
  private privilegeCache = new Map<string, { at: number; ok: boolean }>();
  private socketsBySource = new Map<string, number>();
  private readonly stores: StoreDirectory;

  constructor(
    private readonly config: GatewayConfig,
    private readonly db: Database,
    private readonly schema: SchemaCache,
    private readonly auth: AuthService,
    private readonly hooks: TestHooks,
  ) {
    this.pool = db.meta;
    this.stores = new StoreDirectory(this.pool);
  }

  async start(): Promise<void> {
    await this.stores.reload();
    await this.connectListener();
    this.pruneTimer = setInterval(() => {
      this.pool
        .query("delete from realtime.changes where commit_timestamp < now() - interval '5 minutes'")
        .catch((err) => console.error("[realtime] prune failed:", err.message));
    }, 60_000);
    this.pruneTimer.unref();
  }

  private async connectListener(): Promise<void> {
    const client = new pg.Client({
      host: this.config.pg.host,
      port: this.config.pg.port,
      database: this.config.pg.database,
      user: this.config.pg.user,
      password: this.config.pg.password,
      options: "-c TimeZone=UTC",
    });
    client.on("notification", (msg) => {
      if (msg.channel === "kiosk_schema") {
        this.schema.load().catch((err) => console.error("[gateway] catalogue reload failed:", err.message));
        return;
      }
      if (msg.channel !== "kiosk_realtime" || !msg.payload) return;
      const id = msg.payload;
      this.queue = this.queue
        .then(() => this.deliver(id))
        .catch((err) => console.error("[realtime] delivery failed:", err));
    });
    client.on("error", (err) => {
      console.error("[realtime] change listener lost:", err.message);
      this.listener = null;
      if (!this.closed) setTimeout(() => this.connectListener().catch(() => undefined), 1000);
    });
    await client.connect();
    await client.query("listen kiosk_realtime");
    await client.query("listen kiosk_schema");
    this.listener = client;
  }

  async close(): Promise<void> {
    this.closed = true;
    if (this.pruneTimer) clearInterval(this.pruneTimer);
    for (const c of this.clients) c.ws.terminate();
    this.wss.close();
    await this.listener?.end().catch(() => undefined);
  }

  dropAll(): void {
    for (const c of this.clients) c.ws.terminate();
  }

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void {
    const reject = (status: number, text: string) => {
      socket.write(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      socket.destroy();
    };
    if (this.hooks.mode === "hang") {
      this.hooks.hold(socket);
      return;
    }
    if (this.hooks.mode === "unavailable") return reject(503, "Service Unavailable");
    if (url.searchParams.get("apikey") !== this.config.publishableKey) return reject(401, "Unauthorized");
    const source = sourceAddress(req) ?? "";
    // One address must not hold the feed's sockets for the whole chain.
    const open = this.socketsBySource.get(source) ?? 0;
    if (open >= this.config.realtimeMaxSocketsPerSource) return reject(429, "Too Many Requests");
    this.socketsBySource.set(source, open + 1);
    const legacy = url.searchParams.get("vsn") !== "2.0.0";
    let counted = true;
    const forget = (client: Client | null) => {
      if (client) this.clients.delete(client);
      if (!counted) return;
      counted = false;
      const n = (this.socketsBySource.get(source) ?? 1) - 1;
      if (n > 0) this.socketsBySource.set(source, n);
      else this.socketsBySource.delete(source);
    };
    socket.once("close", () => forget(null));
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const client: Client = { ws, legacy, channels: new Map(), source };
      this.clients.add(client);
      ws.on("message", (data, isBinary) => this.onMessage(client, data, isBinary));
      ws.on("close", () => forget(client));
      ws.on("error", () => forget(client));
    });
  }

  private send(client: Client, frame: Frame): void {
    if (client.ws.readyState !== client.ws.OPEN) return;
    const [joinRef, ref, topic, event, payload] = frame;
    const text = client.legacy
      ? JSON.stringify({ join_ref: joinRef, ref, topic, event, payload })
      : JSON.stringify(frame);
    client.ws.send(text);
  }

  private reply(client: Client, frame: Frame, status: "ok" | "error", response: unknown): void {
    this.send(client, [frame[0], frame[1], frame[2], "phx_reply", { status, response }]);
  }

  private onMessage(client: Client, data: RawData, isBinary: boolean): void {
    // A hanging service answers nothing, heartbeats included.
    if (this.hooks.mode === "hang") return;
    const buf = Array.isArray(data) ? Buffer.concat(data) : Buffer.isBuffer(data) ? data : Buffer.from(data);
    if (isBinary) {
      const msg = decodeUserBroadcastPush(buf);
      if (!msg) return;
      const channel = client.channels.get(msg.topic);
      if (!channel) {
        this.send(client, [
          msg.joinRef,
          msg.ref,
          msg.topic,
          "phx_reply",
          { status: "error", response: { reason: "unmatched topic" } },
        ]);
        return;
      }
      this.broadcast(
        msg.topic,
        msg.event,
        msg.payload,
        client,
        msg.encoding === 0 ? (msg.payload as Buffer) : null,
      );
      if (channel.broadcastAck && msg.ref) {
        this.send(client, [msg.joinRef, msg.ref, msg.topic, "phx_reply", { status: "ok", response: {} }]);
      }
      return;
    }
    let frame: Frame;
    try {
      const parsed = JSON.parse(buf.toString("utf8"));
      frame = Array.isArray(parsed)
        ? (parsed as Frame)
        : [parsed.join_ref ?? null, parsed.ref ?? null, parsed.topic, parsed.event, parsed.payload];
    } catch {
      return;
    }
    const [, , topic, event, payload] = frame;
    if (typeof topic !== "string" || typeof event !== "string") return;
    if (topic === "phoenix" && event === "heartbeat") {
      this.reply(client, frame, "ok", {});
      return;
    }
    switch (event) {
      case "phx_join":
        void this.join(client, frame, (payload ?? {}) as Record<string, unknown>);
        return;
      case "phx_leave":
        client.channels.delete(topic);
        this.reply(client, frame, "ok", {});
        this.send(client, [frame[0], frame[1], topic, "phx_close", {}]);
        return;
      case "access_token":
        this.updateToken(client, frame, (payload ?? {}) as Record<string, unknown>);
        return;
      case "broadcast": {
        const channel = client.channels.get(topic);
        if (!channel) {
          this.reply(client, frame, "error", { reason: "unmatched topic" });
          return;
        }
        const p = (payload ?? {}) as Record<string, unknown>;
        if (typeof p.event === "string") this.broadcast(topic, p.event, p.payload, client, null);
        if (channel.broadcastAck) this.reply(client, frame, "ok", {});
        return;
      }
      default:
        if (client.channels.has(topic)) this.reply(client, frame, "ok", {});
        else this.reply(client, frame, "error", { reason: "unmatched topic" });
    }
  }

  // Why a channel of this topic may not be used (joined or sent to), or null
  // when it may: a topic that names a store must name one of the chain's.
  async topicRefusal(topic: string): Promise<string | null> {
    const store = topicNamedStore(topic);
    if (store !== undefined && !(await this.stores.exists(store))) return `Unknown store in topic: ${topic}`;
    return null;
  }

  roleFor(token: unknown): DbRole | { error: string } {
    if (typeof token !== "string" || token === "" || token === this.config.publishableKey) return "anon";
    const v = this.auth.verify(token);
    if ("error" in v) return { error: v.error };
    return "authenticated";
  }

  private async canSelect(role: DbRole, table: string): Promise<boolean> {
    const key = `${role}|${table}`;
    const hit = this.privilegeCache.get(key);
    if (hit && Date.now() - hit.at < 10_000) return hit.ok;
    const r = await this.pool.query<{ ok: boolean }>(
      "select has_table_privilege($1, format('public.%I', $2::text), 'SELECT') as ok",
      [role, table],
    );
    const ok = r.rows[0]?.ok === true;
    this.privilegeCache.set(key, { at: Date.now(), ok });
    return ok;
  }

  private async join(client: Client, frame: Frame, payload: Record<string, unknown>): Promise<void> {
    const topic = frame[2];
    if (this.hooks.mode === "ignore_joins") return;
    if (this.hooks.mode === "refuse_joins") {
      this.reply(client, frame, "error", { reason: "join refused by the test hook" });
      return;
    }
    if (!topic.startsWith("realtime:")) {
      this.reply(client, frame, "error", { reason: "unmatched topic" });
      return;
    }
    const tooMany = () =>
      !client.channels.has(topic) && client.channels.size >= this.config.realtimeMaxChannelsPerSocket;
    const limitReason = `Too many channels on this socket (at most ${this.config.realtimeMaxChannelsPerSocket})`;
    if (tooMany()) {
      this.reply(client, frame, "error", { reason: limitReason });
      return;
    }
    const refusal = await this.topicRefusal(topic);
    if (refusal) {
      this.reply(client, frame, "error", { reason: refusal });
      return;
    }
    const role = this.roleFor(payload.access_token);
    if (typeof role === "object") {
      this.reply(client, frame, "error", { reason: `InvalidJWTToken: ${role.error}` });
      return;
    }
    const config = (payload.config ?? {}) as Record<string, unknown>;
    const broadcast = (config.broadcast ?? {}) as Record<string, unknown>;
    const requested = Array.isArray(config.postgres_changes)
      ? (config.postgres_changes as Record<string, unknown>[])
      : [];
    const bindings: Binding[] = [];
    const echoed: Record<string, unknown>[] = [];
    try {
      for (const spec of requested) {
        const event = String(spec.event ?? "*").toUpperCase();
        const schemaName = String(spec.schema ?? "public");
        const tableName = String(spec.table ?? "");
        if (!["*", "INSERT", "UPDATE", "DELETE"].includes(event))
          throw new Error(`unknown event ${spec.event}`);
        if (schemaName !== "public") throw new Error(`schema ${schemaName} is not published`);
        let table: TableInfo | undefined = this.schema.tables.get(tableName);
        if (!table && (await this.schema.reloadAfterMiss())) table = this.schema.tables.get(tableName);
        if (!table)
          throw new Error(
            `Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given connect parameters: [event: ${event}, schema: ${schemaName}, table: ${tableName}, filters: ${spec.filter ?? "[]"}]`,
          );
        if (!(await this.canSelect(role, tableName)))
          throw new Error(`permission denied for table ${tableName}`);
        let filter: ChangeFilter | null = null;
        if (typeof spec.filter === "string" && spec.filter !== "") {
          filter = parseChangeFilter(spec.filter);
          if (!filter) throw new Error(`invalid filter ${spec.filter}`);
          if (!table.columns.has(filter.column))
            throw new Error(`column ${filter.column} does not exist in ${tableName}`);
        }
        const id = this.nextBindingId++;
        bindings.push({ id, event, schema: schemaName, table: tableName, filter });
        echoed.push({ ...spec, id });
      }
    } catch (err) {
      this.reply(client, frame, "error", { reason: (err as Error).message });
      return;
    }
    // Joins under way at once are counted again now that they are decided.
    if (tooMany()) {
      this.reply(client, frame, "error", { reason: limitReason });
      return;
    }
    client.channels.set(topic, {
      topic,
      storeId: topicStoreId(topic),
      joinRef: frame[0],
      role,
      broadcastSelf: broadcast.self === true,
      broadcastAck: broadcast.ack === true,
      bindings,
    });
    this.reply(client, frame, "ok", { postgres_changes: echoed });
    if (bindings.length > 0) {
      this.send(client, [
        frame[0],
        null,
        topic,
        "system",
        {
          message: "Subscribed to PostgreSQL",
          status: "ok",
          extension: "postgres_changes",
          channel: topic.slice("realtime:".length),
        },
      ]);
    }
  }

  private updateToken(client: Client, frame: Frame, payload: Record<string, unknown>): void {
    const channel = client.channels.get(frame[2]);
    if (!channel) return;
    const role = this.roleFor(payload.access_token);
    if (typeof role === "object") {
      // A token that no longer holds ends the channel; the client rejoins with
      // whatever credentials it has then.
      client.channels.delete(frame[2]);
      this.send(client, [
        channel.joinRef,
        null,
        frame[2],
        "system",
        {
          message: `Invalid token: ${role.error}`,
          status: "error",
          extension: "system",
          channel: frame[2].slice("realtime:".length),
        },
      ]);
      this.send(client, [channel.joinRef, null, frame[2], "phx_close", {}]);
      return;
    }
    channel.role = role;
  }

  // Sends one broadcast to every joined channel of the topic; the sender hears
  // its own only when it asked for self.
  broadcast(
    topic: string,
    event: string,
    payload: unknown,
    sender: Client | null,
    binary: Buffer | null,
  ): void {
    let frame: Buffer | null = null;
    for (const c of this.clients) {
      const channel = c.channels.get(topic);
      if (!channel) continue;
      if (c === sender && !channel.broadcastSelf) continue;
      if (c.ws.readyState !== c.ws.OPEN) continue;
      if (c.legacy) {
        this.send(c, [null, null, topic, "broadcast", { type: "broadcast", event, payload }]);
      } else {
        frame ??= encodeUserBroadcast(topic, event, payload, binary);
        c.ws.send(frame);
      }
    }
  }

  private async deliver(id: string): Promise<void> {
    if (this.hooks.mode === "hang") return;
    const r = await this.pool.query<ChangeRow>(
      `select id::text, schema_name, table_name, change_type, record, old_record,
              to_json(commit_timestamp)#>>'{}' as commit_timestamp
         from realtime.changes where id = $1`,
      [id],
    );
    const row = r.rows[0];
    if (!row) return;
    if (row.table_name === "stores" && row.change_type === "INSERT") this.stores.note(row.record?.id);
    let table = this.schema.tables.get(row.table_name);
    if (!table && (await this.schema.reloadAfterMiss())) table = this.schema.tables.get(row.table_name);
    if (!table) return;
    const columns = table.columnList.map((c) => ({ name: c.name, type: c.typname }));
    const sentOld = table.replicaFull ? (row.old_record ?? {}) : keyOnly(row.old_record, table.primaryKey);
    const subject = row.change_type === "DELETE" ? sentOld : row.record;
    const targets: Target[] = [];
    for (const client of this.clients) {
      for (const channel of client.channels.values()) {
        const ids = channel.bindings
          .filter(
            (b) =>
              b.schema === row.schema_name &&
              b.table === row.table_name &&
              (b.event === "*" || b.event === row.change_type) &&
              (!b.filter ||
                filterMatches(b.filter, subject, table.columns.get(b.filter.column)?.typname === "uuid")),
          )
          .map((b) => b.id);
        if (ids.length > 0) targets.push({ client, channel, ids });
      }
    }
    if (targets.length === 0) return;
    const scoped = table.rowSecurity ? await this.visibility(row, table, targets) : null;
    for (const { client, channel, ids } of targets) {
      let oldRecord = sentOld;
      if (scoped) {
        const seen = scoped.get(scopeKey(channel)) ?? { after: false, before: false };
        if (!(row.change_type === "DELETE" ? seen.before : seen.after)) continue;
        // A row that only now came into the store's view keeps its old values to itself.
        if (row.change_type === "UPDATE" && !seen.before)
          oldRecord = keyOnly(row.old_record, table.primaryKey);
      }
      this.send(client, [
        channel.joinRef,
        null,
        channel.topic,
        "postgres_changes",
        {
          ids,
          data: {
            schema: row.schema_name,
            table: row.table_name,
            commit_timestamp: row.commit_timestamp,
            type: row.change_type,
            record: row.record ?? {},
            old_record: oldRecord,
            columns,
            errors: null,
          },
        },
      ]);
    }
  }

  // Asks the database, once per role and store among the subscribers, whether
  // the row passes the same policies as a table read of that store would.
  // A check that fails counts as not readable.
  private async visibility(row: ChangeRow, table: TableInfo, targets: Target[]) {
    const scopes = new Map<string, Channel>();
    for (const t of targets) scopes.set(scopeKey(t.channel), t.channel);
    const out = new Map<string, Visibility>();
    await Promise.all(
      [...scopes].map(async ([key, channel]) => {
        try {
          const r = await this.db.withRequest(
            {
              role: channel.role,
              claims: { role: channel.role },
              headers: channel.storeId ? { "x-store-id": channel.storeId } : {},
              source: null,
            },
            { readOnly: true },
            (c) =>
              c.query<Visibility>(
                "select scope.row_visible($1::regclass, $2::jsonb) as after, " +
                  "scope.row_visible($1::regclass, $3::jsonb) as before",
                [`public.${quoteIdent(table.name)}`, row.record, row.old_record],
              ),
          );
          out.set(key, r.rows[0]);
        } catch (err) {
          console.error("[realtime] row check failed:", (err as Error).message);
          out.set(key, { after: false, before: false });
        }
      }),
    );
    return out;
  }
}
