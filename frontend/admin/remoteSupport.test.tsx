import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";
import type { RemoteSupportAction } from "../shell/commands";
import {
  clearRemoteSupportCache,
  parseRemoteSupportStatus,
  remoteSupportBridge,
  type RemoteSupportView,
} from "./remoteSupport";
import { RemoteSupportMount } from "./RemoteSupportMount";
import { REMOTE_SUPPORT_TEXTS, RemoteSupportPanel } from "./RemoteSupportPanel";

const NOW = Date.parse("2026-03-01T00:00:00Z");
const SEC = NOW / 1000;

function reply(over: Record<string, unknown> = {}, session: Record<string, unknown> = {}) {
  return {
    v: 1,
    ok: true,
    state: "awaiting_code",
    session: {
      session_id: "s-1",
      admin_id: "kim",
      reason: "결제 모듈 점검",
      mode: "approved",
      expires_at: SEC + 600,
      ...session,
    },
    ...over,
  };
}

const approval = (expires = SEC + 300, code: unknown = "12345678") => ({
  approval: { code, expires_at: expires },
});

describe("parseRemoteSupportStatus", () => {
  beforeEach(() => clearRemoteSupportCache());

  it.each([
    ["a text", "status", "Invalid agent status"],
    ["null", null, "Invalid agent status"],
    ["v 2", reply({ v: 2 }), "Agent rejected request"],
    ["ok false", reply({ ok: false }), "Agent rejected request"],
    ["ok missing", { v: 1, state: "idle" }, "Agent rejected request"],
    ["an unknown state", reply({ state: "paused" }), "Unknown agent state"],
    ["no session", reply({ session: null }), "Missing session"],
    ["a session list", reply({ session: [] }), "Missing session"],
    ["a blank session id", reply({}, { session_id: "  " }), "Invalid session fields"],
    ["a session id of 129", reply({}, { session_id: "s".repeat(129) }), "Invalid session fields"],
    ["an admin id with a tab", reply({}, { admin_id: "ki\tm" }), "Invalid session fields"],
    ["an admin id that is a number", reply({}, { admin_id: 7 }), "Invalid session fields"],
    ["a reason of 2,049", reply({}, { reason: "가".repeat(2049) }), "Invalid session fields"],
    ["a reason with a line feed", reply({}, { reason: "점검\n사유" }), "Invalid session fields"],
    ["a reason with DEL", reply({}, { reason: "점검\u007f" }), "Invalid session fields"],
    ["another mode", reply({}, { mode: "silent" }), "Invalid session fields"],
    ["an expiry of 0", reply({}, { expires_at: 0 }), "Invalid session fields"],
    ["a fractional expiry", reply({}, { expires_at: SEC + 0.5 }), "Invalid session fields"],
    [
      "an expiry past the last date",
      reply({}, { expires_at: 8_640_000_000_001 }),
      "Invalid session fields",
    ],
    ["an expiry in text", reply({}, { expires_at: String(SEC) }), "Invalid session fields"],
  ])("refuses %s with its text", (_name, value, message) => {
    expect(() => parseRemoteSupportStatus(value, "heartbeat", NOW)).toThrow(message);
  });

  it.each([
    ["a code of seven digits", approval(SEC + 300, "1234567")],
    ["a code with a letter", approval(SEC + 300, "1234567a")],
    ["a code as a number", approval(SEC + 300, 12345678)],
    ["an approval expiry of 0", approval(0)],
  ])("refuses an approval with %s", (_name, extra) => {
    expect(() => parseRemoteSupportStatus(reply(extra), "approve", NOW)).toThrow(
      "Invalid approval",
    );
  });

  it("maps the states and fills the view; idle is the state alone", () => {
    expect(parseRemoteSupportStatus({ v: 1, ok: true, state: "idle" }, "status", NOW)).toEqual({
      state: "idle",
    });
    const states = ["awaiting_approval", "awaiting_code", "awaiting_handshake", "active"].map(
      (state) => parseRemoteSupportStatus(reply({ state }), "heartbeat", NOW).state,
    );
    expect(states).toEqual(["pending", "approved", "approved", "active"]);
    expect(parseRemoteSupportStatus(reply({ state: "active" }), "heartbeat", NOW)).toEqual({
      state: "active",
      sessionId: "s-1",
      requester: "본사 관리자 kim",
      reason: "결제 모듈 점검",
      mode: "approved",
      expiresAt: new Date((SEC + 600) * 1000).toISOString(),
    });
  });

  it("shows the code after this kiosk's approval until the earlier expiry, then hides it while the inspection goes on", () => {
    const approved = parseRemoteSupportStatus(reply(approval(SEC + 300)), "approve", NOW);
    expect(approved.code).toBe("12345678");
    expect(approved.expiresAt).toBe(new Date((SEC + 300) * 1000).toISOString());
    const later = parseRemoteSupportStatus(reply({ state: "active" }), "heartbeat", NOW + 299_000);
    expect(later.code).toBe("12345678");
    const expired = parseRemoteSupportStatus(
      reply({ state: "active" }),
      "heartbeat",
      NOW + 300_000,
    );
    expect(expired.code).toBeUndefined();
    expect(expired.state).toBe("active");
  });

  it.each([
    [
      "a heartbeat carries an approval",
      (r: object) => parseRemoteSupportStatus(r, "heartbeat", NOW),
    ],
    [
      "the approval is answered while pending",
      (r: object) => parseRemoteSupportStatus({ ...r, state: "awaiting_approval" }, "approve", NOW),
    ],
  ])("no code when %s", (_name, parse) => {
    expect(parse(reply(approval())).code).toBeUndefined();
  });

  it.each([
    ["another session", reply({}, { session_id: "s-2" })],
    ["the same session turned emergency", reply({}, { mode: "emergency" })],
    ["the session back to pending", reply({ state: "awaiting_approval" })],
    ["an idle agent", { v: 1, ok: true, state: "idle" }],
    ["a broken reply", { v: 2 }],
  ])("the cached code is dropped for %s", (_name, next) => {
    parseRemoteSupportStatus(reply(approval()), "approve", NOW);
    try {
      parseRemoteSupportStatus(next, "heartbeat", NOW);
    } catch {
      // A refusal empties the cache too.
    }
    expect(parseRemoteSupportStatus(reply(), "heartbeat", NOW).code).toBeUndefined();
  });
});

describe("remoteSupportBridge", () => {
  afterEach(() => {
    removeNativeBridge();
  });

  it("passes the disabled native answer on and drops the cached code", async () => {
    parseRemoteSupportStatus(reply(approval(SEC + 10_000_000)), "approve");
    const calls: unknown[] = [];
    installNativeBridge({
      invoke: (cmd: string, args: unknown) => {
        calls.push([cmd, args]);
        return Promise.reject("Remote support is disabled in this build/configuration");
      },
    });
    await expect(remoteSupportBridge("heartbeat")).rejects.toBe(
      "Remote support is disabled in this build/configuration",
    );
    expect(calls).toEqual([
      ["remote_support_request", { action: "heartbeat", sessionId: undefined }],
    ]);
    expect(parseRemoteSupportStatus(reply(), "heartbeat").code).toBeUndefined();
  });
});

/** A stand-in for the agent: scripted answers, each request held until released. */
function standInBridge() {
  const requests: Array<{
    action: RemoteSupportAction;
    sessionId?: string;
    answer: (v: RemoteSupportView | Error) => void;
  }> = [];
  const bridge = vi.fn(
    (action: RemoteSupportAction, sessionId?: string) =>
      new Promise<RemoteSupportView>((resolve, reject) => {
        requests.push({
          action,
          sessionId,
          answer: (v) => (v instanceof Error ? reject(v) : resolve(v)),
        });
      }),
  );
  const answerNext = async (v: RemoteSupportView | Error) => {
    const next = requests.shift();
    if (!next) throw new Error("no request waits");
    await act(async () => next.answer(v));
    return next;
  };
  return { bridge, requests, answerNext };
}

const pending: RemoteSupportView = {
  state: "pending",
  sessionId: "s-1",
  requester: "본사 관리자 kim",
  reason: "결제 모듈 점검",
  mode: "approved",
  expiresAt: new Date(Date.now() + 600_000).toISOString(),
};

describe("RemoteSupportPanel", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const tick = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

  it("shows nothing while idle and beats again 1 s after each heartbeat", async () => {
    const agent = standInBridge();
    const { container } = render(<RemoteSupportPanel bridge={agent.bridge} />);
    expect(agent.requests.map((r) => [r.action, r.sessionId])).toEqual([["heartbeat", undefined]]);
    await agent.answerNext({ state: "idle" });
    expect(container.textContent).toBe("");
    await tick(999);
    expect(agent.requests).toHaveLength(0);
    await tick(1);
    expect(agent.requests).toHaveLength(1);
  });

  it("an approval request is approved with the session id, and the code shows with the stop button", async () => {
    const agent = standInBridge();
    render(<RemoteSupportPanel bridge={agent.bridge} />);
    await agent.answerNext(pending);
    expect(screen.getByRole("region", { name: "매장 원격 지원" }).textContent).toContain(
      "본사 원격 지원 (개발 전용)",
    );
    expect(screen.getByText(/본사 관리자 kim의 원격 점검 요청입니다/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "원격 점검 승인" }));
    await tick(0);
    const sent = await agent.answerNext({ ...pending, state: "approved", code: "12345678" });
    expect([sent.action, sent.sessionId]).toEqual(["approve", "s-1"]);
    expect(screen.getByText("본사 원격 점검 중")).toBeTruthy();
    expect(screen.getByText("12345678")).toBeTruthy();
    expect(
      screen.getByText(
        /지원 번호는 승인된 세션에만 유효합니다\. 현장에서 언제든 종료할 수 있습니다\./,
      ),
    ).toBeTruthy();
    expect(screen.getByRole("button", { name: "원격 점검 즉시 종료" })).toBeTruthy();
  });

  it("a press on 거절 while a heartbeat that changes the state is in flight sends nothing", async () => {
    const agent = standInBridge();
    render(<RemoteSupportPanel bridge={agent.bridge} />);
    await agent.answerNext(pending);
    await tick(1000);
    expect(agent.requests.map((r) => r.action)).toEqual(["heartbeat"]);
    fireEvent.click(screen.getByRole("button", { name: "거절" }));
    await tick(100);
    await agent.answerNext({ ...pending, state: "active" });
    await tick(100);
    expect(agent.bridge.mock.calls.map(([a]) => a)).toEqual(["heartbeat", "heartbeat"]);
  });

  it("emergency mode shows its line and never a code", async () => {
    const agent = standInBridge();
    render(<RemoteSupportPanel bridge={agent.bridge} />);
    await agent.answerNext({ ...pending, state: "active", mode: "emergency", code: "12345678" });
    expect(
      screen.getByText("긴급 점검 · 본사 관리자 kim · 현장 승인/번호 생략 (서버 검증 모드)"),
    ).toBeTruthy();
    expect(screen.queryByText("12345678")).toBeNull();
    expect(
      screen.getByText(/긴급 점검은 현장 승인이나 지원 번호를 사용하지 않습니다\./),
    ).toBeTruthy();
  });

  it("a failed heartbeat and a failed action show their lines; the action is not sent again", async () => {
    const agent = standInBridge();
    render(<RemoteSupportPanel bridge={agent.bridge} />);
    await agent.answerNext(new Error("agent gone"));
    expect(screen.getByRole("alert").textContent).toBe(REMOTE_SUPPORT_TEXTS.heartbeatFailed);
    await tick(1000);
    await agent.answerNext(pending);
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "거절" }));
    await tick(0);
    await agent.answerNext(new Error("timeout"));
    expect(screen.getByRole("alert").textContent).toBe(REMOTE_SUPPORT_TEXTS.actionFailed);
    expect(
      (screen.getByRole("button", { name: "원격 점검 승인" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    await tick(5000);
    expect(agent.bridge.mock.calls.filter(([a]) => a === "reject")).toHaveLength(1);
  });
});

describe("RemoteSupportMount", () => {
  afterEach(() => {
    cleanup();
    removeNativeBridge();
  });

  it.each([
    ["the switch off", false, true, 0],
    ["the native side disabled", true, false, 1],
  ])("with %s shows nothing", async (_name, devEnabled, answer, asks) => {
    const invoke = vi.fn(async () => answer);
    installNativeBridge({
      invoke,
    });
    const { container } = render(<RemoteSupportMount devEnabled={devEnabled} />);
    await act(async () => {});
    expect(invoke).toHaveBeenCalledTimes(asks);
    expect(container.textContent).toBe("");
  });
});
