// native.ts over the very page script the host injects, with a fake native side
// behind the script message handler.
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, isNativeShell, listenBarcodeScanned } from "./native";
import pageScript from "../../src/bridge/page_script.js?raw";

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };
type Message = { cmd: string; args: Record<string, unknown> };

interface FakeShell {
  sent: Message[];
  answer: (message: Message) => Envelope | Promise<Envelope>;
  emit: (event: string, ids: number[], payload: unknown) => void;
  bridgeObject: unknown;
}

// Runs the page script against a window of its own and puts its bridge on the
// test's window, the way the host does before the page's scripts run.
function installShell(answer?: FakeShell["answer"]): FakeShell {
  const shell: FakeShell = {
    sent: [],
    answer: answer ?? (() => ({ ok: true, value: null })),
    emit: () => {},
    bridgeObject: undefined,
  };
  const fakeWindow: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        bridge: {
          // Text both ways, the answer as the text of a rejection, as the host
          // sends it; a failing answer stands for a failure of the channel.
          async postMessage(text: string) {
            const message = JSON.parse(text) as Message;
            shell.sent.push(message);
            const envelope = await shell.answer(message);
            throw new Error(JSON.stringify(envelope));
          },
        },
      },
    },
  };
  fakeWindow.top = fakeWindow;
  new Function("window", pageScript)(fakeWindow);
  shell.bridgeObject = fakeWindow.__KIOSK_NATIVE__;
  Object.defineProperty(window, "__KIOSK_NATIVE__", {
    value: shell.bridgeObject,
    configurable: true,
  });
  shell.emit = (event, ids, payload) =>
    (shell.bridgeObject as { __emit: (m: unknown) => void }).__emit({ event, ids, payload });
  return shell;
}

afterEach(() => {
  delete (window as { __KIOSK_NATIVE__?: unknown }).__KIOSK_NATIVE__;
});

describe("outside the native shell", () => {
  it("says so, invokes nothing and subscribes nothing", async () => {
    expect(isNativeShell()).toBe(false);
    await expect(invoke("init_printer")).rejects.toBe("not running inside the native shell");
    const handler = vi.fn();
    const stop = await listenBarcodeScanned(handler);
    expect(() => stop()).not.toThrow();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("invoke", () => {
  it("sends the name with a plain argument object, leaving undefined values out", async () => {
    const shell = installShell();
    expect(isNativeShell()).toBe(true);
    await invoke("init_printer");
    await invoke("print_order_ticket", { orderNumber: "A-1", storeName: undefined, items: [] });
    expect(shell.sent).toEqual([
      { cmd: "init_printer", args: {} },
      { cmd: "print_order_ticket", args: { orderNumber: "A-1", items: [] } },
    ]);
  });

  it("resolves with the reply and rejects with the failure text unchanged", async () => {
    installShell((m) =>
      m.cmd === "terminal_wal_write"
        ? { ok: false, error: "TERMINAL_WAL_OPERATION_CONFLICT:purchase:op-1" }
        : { ok: true, value: { connected: false, port: "COM5" } },
    );
    await expect(invoke("check_printer")).resolves.toEqual({ connected: false, port: "COM5" });
    await expect(invoke("terminal_wal_write", { scope: "purchase", record: null })).rejects.toBe(
      "TERMINAL_WAL_OPERATION_CONFLICT:purchase:op-1",
    );
  });

  it("turns a failure of the channel itself into plain text too", async () => {
    installShell(() => Promise.reject(new Error("handler went away")));
    await expect(invoke("check_printer")).rejects.toBe("handler went away");
  });

  it("takes no reply but the text of an envelope", async () => {
    const settled = (raw: () => Promise<unknown>) => {
      const fakeWindow: Record<string, unknown> = {
        webkit: { messageHandlers: { bridge: { postMessage: raw } } },
      };
      fakeWindow.top = fakeWindow;
      new Function("window", pageScript)(fakeWindow);
      const bridge = fakeWindow.__KIOSK_NATIVE__ as { invoke: (cmd: string) => Promise<unknown> };
      return bridge.invoke("check_printer");
    };
    // The host never resolves a message: whatever does is refused.
    for (const value of [undefined, '{"ok":true,"value":1}', { ok: true, value: 1 }]) {
      await expect(settled(() => Promise.resolve(value))).rejects.toBe("malformed native reply");
    }
    // A rejection is an envelope's text, or else the channel's own failure.
    await expect(settled(() => Promise.reject(new Error('{"ok":true}')))).resolves.toBeNull();
    await expect(settled(() => Promise.reject(new Error('{"ok":false}')))).rejects.toBe(
      "malformed native reply",
    );
    await expect(settled(() => Promise.reject(new Error("{not json")))).rejects.toBe("{not json");
  });

  it("gives null for a command that replies nothing", async () => {
    installShell(() => ({ ok: true, value: null }));
    await expect(invoke("terminal_incident_put", { event: {} })).resolves.toBeNull();
  });
});

describe("listenBarcodeScanned", () => {
  function shellWithListeners() {
    let next = 40;
    return installShell((m) =>
      m.cmd === "plugin:event|listen" ? { ok: true, value: ++next } : { ok: true, value: null },
    );
  }

  it("hands trimmed codes to the handler and drops blank scans", async () => {
    const shell = shellWithListeners();
    const codes: string[] = [];
    await listenBarcodeScanned((code) => codes.push(code));
    expect(shell.sent[0]).toEqual({
      cmd: "plugin:event|listen",
      args: { event: "barcode-scanned", target: { kind: "Any" } },
    });
    shell.emit("barcode-scanned", [41], { code: "  8801234567890\r" });
    shell.emit("barcode-scanned", [41], { code: " \t " });
    shell.emit("barcode-scanned", [41], { code: 42 });
    shell.emit("barcode-scanned", [41], undefined);
    shell.emit("barcode-scanned", [41], { code: "  123  " });
    expect(codes).toEqual(["8801234567890", "123"]);
  });

  it("ignores events for other listeners and stops after unsubscribing", async () => {
    const shell = shellWithListeners();
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = await listenBarcodeScanned(first);
    await listenBarcodeScanned(second);
    shell.emit("barcode-scanned", [42], { code: "B" });
    shell.emit("barcode-scanned", [7], { code: "stale" });
    shell.emit("other-event", [41], { code: "wrong name" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith("B");

    stopFirst();
    expect(shell.sent.at(-1)).toEqual({
      cmd: "plugin:event|unlisten",
      args: { event: "barcode-scanned", eventId: 41 },
    });
    shell.emit("barcode-scanned", [41, 42], { code: "C" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenLastCalledWith("C");
  });

  it("rejects with the native text when the subscription is refused", async () => {
    installShell(() => ({ ok: false, error: "Command plugin:event|listen not allowed by ACL" }));
    await expect(listenBarcodeScanned(() => {})).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
  });
});

describe("the page script", () => {
  it("fixes its object on the window so the page cannot replace it", () => {
    const fakeWindow: Record<string, unknown> = {
      webkit: { messageHandlers: { bridge: { postMessage: () => Promise.resolve() } } },
    };
    fakeWindow.top = fakeWindow;
    new Function("window", pageScript)(fakeWindow);
    const original = fakeWindow.__KIOSK_NATIVE__;
    expect(original).toBeDefined();
    expect(() => {
      "use strict";
      fakeWindow.__KIOSK_NATIVE__ = {};
    }).toThrow();
    expect(fakeWindow.__KIOSK_NATIVE__).toBe(original);
    expect(Object.isFrozen(original)).toBe(true);
  });

  it("does nothing in a sub-frame or without the message handler", () => {
    const parent = {};
    const frame: Record<string, unknown> = {
      top: parent,
      webkit: { messageHandlers: { bridge: { postMessage: () => Promise.resolve() } } },
    };
    new Function("window", pageScript)(frame);
    expect(frame.__KIOSK_NATIVE__).toBeUndefined();
    const plain: Record<string, unknown> = {};
    plain.top = plain;
    new Function("window", pageScript)(plain);
    expect(plain.__KIOSK_NATIVE__).toBeUndefined();
  });
});
