import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useScanCapture, type CapturedScan, type ScanCaptureOptions } from "./useScanCapture";

const serial = vi.hoisted(() => ({
  handler: null as ((code: string) => void) | null,
  unsubscribe: vi.fn(),
  resolve: null as (() => void) | null,
}));

vi.mock("../shell/native", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell/native")>()),
  listenBarcodeScanned: (handler: (code: string) => void) =>
    new Promise<() => void>((resolve) => {
      serial.handler = handler;
      serial.resolve = () => resolve(serial.unsubscribe);
    }),
}));

type Props = Partial<ScanCaptureOptions>;

function Dialog(props: Props) {
  const { fieldProps, buffer } = useScanCapture({
    active: true,
    mode: "enter-or-settle",
    onScan: () => {},
    ...props,
  });
  return (
    <div>
      <input {...fieldProps} data-testid="scan-field" />
      <button type="button">취소</button>
      <output data-testid="preview">{buffer}</output>
    </div>
  );
}

let scans: CapturedScan[];
const onScan = (scan: CapturedScan) => scans.push(scan);

function press(key: string, init: Record<string, unknown> = {}): boolean {
  return fireEvent.keyDown(document.activeElement ?? window, { key, ...init });
}

/** Types a code the way a wedge scanner does: US-layout key codes, `gapMs` apart. */
function type(code: string, gapMs = 10, extra: Record<string, unknown> = {}) {
  [...code].forEach((ch, i) => {
    if (i > 0) act(() => vi.advanceTimersByTime(gapMs));
    const keyCode = /[a-z]/i.test(ch)
      ? `Key${ch.toUpperCase()}`
      : /\d/.test(ch)
        ? `Digit${ch}`
        : "";
    press(ch, { code: keyCode, shiftKey: /[A-Z]/.test(ch), ...extra });
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  scans = [];
  serial.handler = null;
  serial.resolve = null;
  serial.unsubscribe.mockClear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("enter-or-settle capture", () => {
  it("ends a scan on Enter with its trace, taking the keys from the page", () => {
    render(<Dialog onScan={onScan} />);
    type("AB12cd", 10);
    expect(screen.getByTestId("preview").textContent).toBe("AB12cd");
    expect(press("e", { code: "KeyE" })).toBe(false);
    press("Enter", { code: "Enter" });
    expect(scans).toEqual([{ value: "AB12cde", reason: "enter", traceText: "scan=enter,k7,t50" }]);
    expect(screen.getByTestId("preview").textContent).toBe("");
    act(() => vi.advanceTimersByTime(1000));
    expect(scans).toHaveLength(1);
  });

  it("ends a scan without Enter 150 ms after its last key", () => {
    render(<Dialog onScan={onScan} />);
    type("8801234", 20);
    act(() => vi.advanceTimersByTime(149));
    expect(scans).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(scans).toEqual([{ value: "8801234", reason: "idle", traceText: "scan=idle,k7,t120" }]);
  });

  it("reads the physical keys in Korean input mode", () => {
    render(<Dialog onScan={onScan} />);
    press("ㅁ", { code: "KeyA" });
    press("ㅁ", { code: "KeyA", shiftKey: true });
    press("Process", { code: "KeyB", modifierCapsLock: true });
    press("1", { code: "Digit1" });
    press("한", { code: "" });
    press("Enter");
    expect(scans.map((s) => s.value)).toEqual(["aAB1"]);
  });

  it("starts a new scan after a gap above 120 ms and records what it dropped", () => {
    render(<Dialog onScan={onScan} />);
    type("XY", 50);
    act(() => vi.advanceTimersByTime(130));
    type("Z");
    press("Enter");
    expect(scans).toEqual([
      { value: "Z", reason: "enter", traceText: "scan=enter,k1,t0,drop2@130" },
    ]);
  });

  it("ignores chords and keys without a character, and an empty Enter", () => {
    render(<Dialog onScan={onScan} />);
    press("Enter");
    press("c", { code: "KeyC", ctrlKey: true });
    press("v", { code: "KeyV", metaKey: true });
    press("a", { code: "KeyA", altKey: true });
    expect(press("Tab", { code: "Tab" })).toBe(true);
    press("ArrowDown", { code: "ArrowDown" });
    press(" ", { code: "Space" });
    press("Enter");
    expect(scans).toEqual([]);
  });

  it("drops the same code within 400 ms of the last one handled: 399 ms is a repeat, 400 ms is not", () => {
    render(<Dialog onScan={onScan} />);
    const scanAt = (offset: number, code: string) => {
      act(() => vi.setSystemTime(1_700_000_000_000 + offset));
      type(code, 0);
      press("Enter");
    };
    scanAt(0, "CODE1");
    scanAt(10, "CODE2");
    scanAt(399, "CODE2");
    scanAt(410, "CODE2");
    expect(scans.map((s) => s.value)).toEqual(["CODE1", "CODE2", "CODE2"]);
    scanAt(809, "CODE2");
    scanAt(810, "CODE2");
    expect(scans.map((s) => s.value)).toEqual(["CODE1", "CODE2", "CODE2", "CODE2"]);
  });

  it("takes serial lines through the same completion and repeat rules", async () => {
    render(<Dialog onScan={onScan} serial />);
    await act(async () => serial.resolve?.());
    act(() => serial.handler?.("  123  "));
    act(() => serial.handler?.("   "));
    type("123", 0);
    press("Enter");
    expect(scans).toEqual([{ value: "123", reason: "serial", traceText: "scan=serial" }]);
    cleanup();
    expect(serial.unsubscribe).toHaveBeenCalledTimes(1);
  });

  it("ends a serial subscription that arrives after the dialog closed", async () => {
    const { rerender } = render(<Dialog onScan={onScan} serial />);
    rerender(<Dialog onScan={onScan} serial active={false} />);
    expect(serial.unsubscribe).not.toHaveBeenCalled();
    await act(async () => serial.resolve?.());
    expect(serial.unsubscribe).toHaveBeenCalledTimes(1);
    act(() => serial.handler?.("LATE"));
    expect(scans).toEqual([]);
  });

  it("subscribes to nothing serial unless asked", () => {
    render(<Dialog onScan={onScan} />);
    expect(serial.handler).toBeNull();
  });
});

describe("enter-only capture", () => {
  const memberBarcode = (v: string) => /^PNV\d{10}$/i.test(v) || /^[0-9a-f]{32}$/i.test(v);

  it("takes the keys as typed, only Enter ends a scan, and the validator decides", () => {
    const onKey = vi.fn();
    render(
      <Dialog
        mode="enter-only"
        validate={memberBarcode}
        compareAs={(v) => v.toUpperCase()}
        onScan={onScan}
        onKey={onKey}
      />,
    );
    type("pnv0123456789", 5);
    expect(onKey).toHaveBeenLastCalledWith("pnv0123456789");
    act(() => vi.advanceTimersByTime(1000));
    expect(scans).toEqual([]);
    press("Enter");
    expect(scans).toEqual([{ value: "pnv0123456789", reason: "enter", traceText: "scan=enter" }]);

    // The same card in capitals right after is a repeat; another form is ignored on Enter.
    type("PNV0123456789", 0);
    press("Enter");
    act(() => vi.advanceTimersByTime(500));
    type("PNV12", 0);
    press("Enter");
    expect(scans).toHaveLength(1);
  });

  it("does not turn Korean-mode keys into Latin ones and ignores named keys", () => {
    render(<Dialog mode="enter-only" onScan={onScan} />);
    expect(press("ㅁ", { code: "KeyA" })).toBe(true);
    press("Shift", { code: "ShiftLeft" });
    press("1", { code: "Digit1" });
    press("x", { code: "KeyX", ctrlKey: true });
    press("Enter");
    expect(scans.map((s) => s.value)).toEqual(["ㅁ1"]);
  });
});

describe("the hidden field", () => {
  it("is read-only without an on-screen keyboard and out of tab reach", () => {
    render(<Dialog onScan={onScan} />);
    const field = screen.getByTestId("scan-field") as HTMLInputElement;
    expect(field.readOnly).toBe(true);
    expect(field.getAttribute("inputmode")).toBe("none");
    expect(field.tabIndex).toBe(-1);
    expect(field.getAttribute("aria-hidden")).toBe("true");
  });

  it("holds the focus: at once, right after losing it, and every 800 ms", () => {
    render(<Dialog onScan={onScan} />);
    const field = screen.getByTestId("scan-field");
    expect(document.activeElement).toBe(field);

    screen.getByRole("button").focus();
    expect(document.activeElement).not.toBe(field);
    act(() => vi.advanceTimersByTime(0));
    expect(document.activeElement).toBe(field);

    const focus = vi.spyOn(field, "focus");
    act(() => vi.advanceTimersByTime(799));
    expect(focus).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(focus).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1600));
    expect(focus).toHaveBeenCalledTimes(3);
  });

  it("lets go of the focus and the keys once inactive, dropping the scan in progress", () => {
    const { rerender } = render(<Dialog onScan={onScan} />);
    type("ABC");
    rerender(<Dialog onScan={onScan} active={false} />);
    act(() => vi.advanceTimersByTime(500));
    screen.getByRole("button").focus();
    act(() => vi.advanceTimersByTime(1000));
    expect(document.activeElement).toBe(screen.getByRole("button"));
    type("DEF");
    press("Enter");
    expect(scans).toEqual([]);

    rerender(<Dialog onScan={onScan} active />);
    expect(document.activeElement).toBe(screen.getByTestId("scan-field"));
    type("GH");
    press("Enter");
    expect(scans.map((s) => s.value)).toEqual(["GH"]);
  });
});
