#!/usr/bin/env node
// The point-of-sale terminal's side of the kiosk message bus: a WebSocket
// server on <host>:<port>/ws that logs every envelope it receives and answers
// "order_created" with "order_created_ack" as scripted (see README.md). Tests
// steer and read it through the HTTP control endpoints under /__control/.

import { randomUUID } from "node:crypto";
import { appendFileSync } from "node:fs";
import { createServer } from "node:http";
import { parseArgs } from "node:util";
import { WebSocketServer } from "ws";

const { values: args } = parseArgs({
  options: {
    host: { type: "string", default: process.env.POS_BUS_HOST || "127.0.0.1" },
    port: { type: "string", default: process.env.POS_BUS_PORT || "8787" },
    log: { type: "string" },
    source: { type: "string", default: "pos-1" },
  },
});

const STEPS = ["accept", "reject", "ignore", "wrong_store", "garbage", "close"];
const state = {
  steps: [],
  defaultStep: { do: "accept" },
  envelopes: [],
  sent: [],
};

function log(line) {
  const text = JSON.stringify({ at: new Date().toISOString(), ...line });
  console.log(text);
  if (args.log) appendFileSync(args.log, text + "\n");
}

function envelope(type, storeId, payload) {
  return {
    eventId: randomUUID(),
    type,
    storeId,
    source: args.source,
    payload,
    sentAt: new Date().toISOString(),
  };
}

function send(ws, value) {
  const text = typeof value === "string" ? value : JSON.stringify(value);
  state.sent.push(typeof value === "string" ? { raw: value } : value);
  ws.send(text);
}

function answerOrder(ws, incoming) {
  const step = state.steps.length > 0 ? state.steps.shift() : { ...state.defaultStep };
  const clientOrderId = incoming.payload?.clientOrderId ?? null;
  const run = () => {
    if (ws.readyState !== ws.OPEN) return;
    switch (step.do) {
      case "accept":
      case "wrong_store":
        send(
          ws,
          envelope("order_created_ack", step.do === "wrong_store" ? randomUUID() : incoming.storeId, {
            clientOrderId,
            accepted: true,
            acknowledgedAt: new Date().toISOString(),
          }),
        );
        break;
      case "reject": {
        const payload = { clientOrderId, accepted: false, acknowledgedAt: new Date().toISOString() };
        if (step.detail !== undefined) payload.detail = step.detail;
        send(ws, envelope("order_created_ack", incoming.storeId, payload));
        break;
      }
      case "garbage":
        send(ws, step.text ?? "{not json");
        break;
      case "close":
        ws.close(1011, "scripted close");
        break;
      default:
        break;
    }
    log({ dir: "answer", step: step.do, clientOrderId });
  };
  if (step.delayMs > 0) setTimeout(run, step.delayMs);
  else run();
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8").trim();
      try {
        resolve(text ? JSON.parse(text) : {});
      } catch (err) {
        reject(err);
      }
    });
    req.on("error", reject);
  });
}

function reply(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
  res.end(body);
}

function validStep(step) {
  return step && typeof step === "object" && STEPS.includes(step.do);
}

const wss = new WebSocketServer({ noServer: true });

async function control(req, res, what) {
  if (req.method === "GET" && what === "envelopes") return reply(res, 200, state.envelopes);
  if (req.method === "GET" && what === "sent") return reply(res, 200, state.sent);
  if (req.method === "GET" && what === "clients") return reply(res, 200, { count: wss.clients.size });
  if (req.method !== "POST") return reply(res, 405, { error: "method not allowed" });
  let body;
  try {
    body = await readBody(req);
  } catch {
    return reply(res, 400, { error: "body is not JSON" });
  }
  switch (what) {
    case "script":
      if (!Array.isArray(body.steps) || !body.steps.every(validStep))
        return reply(res, 400, { error: `steps: list of {do: ${STEPS.join("|")}}` });
      state.steps.push(...body.steps);
      break;
    case "default":
      if (!validStep(body.step)) return reply(res, 400, { error: `step: {do: ${STEPS.join("|")}}` });
      state.defaultStep = body.step;
      break;
    case "reset":
      state.steps = [];
      state.defaultStep = { do: "accept" };
      state.envelopes = [];
      state.sent = [];
      break;
    case "send":
      // An envelope of the test's own to every connected kiosk.
      for (const ws of wss.clients) {
        send(ws, body.raw !== undefined ? String(body.raw) : envelope(body.type, body.storeId ?? "", body.payload ?? {}));
      }
      break;
    case "drop":
      for (const ws of wss.clients) ws.terminate();
      break;
    default:
      return reply(res, 404, { error: "unknown control" });
  }
  return reply(res, 200, { ok: true });
}

const server = createServer((req, res) => {
  const url = new URL(req.url ?? "/", "http://pos");
  if (url.pathname.startsWith("/__control/")) {
    control(req, res, url.pathname.slice("/__control/".length)).catch((err) =>
      reply(res, 500, { error: String(err) }),
    );
    return;
  }
  reply(res, 404, { error: "not found" });
});

server.on("upgrade", (req, socket, head) => {
  const url = new URL(req.url ?? "/", "http://pos");
  if (url.pathname !== "/ws") {
    socket.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    socket.destroy();
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => wss.emit("connection", ws, req));
});

wss.on("connection", (ws, req) => {
  log({ dir: "connect", peer: req.socket.remoteAddress });
  ws.on("message", (data, isBinary) => {
    const text = isBinary ? null : data.toString("utf8");
    let value = null;
    try {
      value = text === null ? null : JSON.parse(text);
    } catch {
      value = null;
    }
    if (!value || typeof value !== "object") {
      state.envelopes.push({ unreadable: text ?? "(binary)" });
      log({ dir: "in", unreadable: true });
      return;
    }
    state.envelopes.push(value);
    log({ dir: "in", envelope: value });
    if (value.type === "order_created") answerOrder(ws, value);
  });
  ws.on("close", () => log({ dir: "disconnect" }));
  ws.on("error", () => {});
});

server.on("error", (err) => {
  console.error(`pos-bus could not listen on ${args.host}:${args.port}: ${err.message}`);
  process.exit(1);
});

server.listen(Number(args.port), args.host, () => {
  const { port } = server.address();
  console.log(`pos-bus listening on ${args.host}:${port}`);
});

for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, () => {
    for (const ws of wss.clients) ws.terminate();
    server.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 500).unref();
  });
}
