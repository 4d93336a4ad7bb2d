import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";
import { PrinterSettingsPanel } from "./PrinterSettingsPanel";
import { ScannerSettingsPanel } from "./ScannerSettingsPanel";

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let calls: { cmd: string; args: Record<string, unknown> }[];
let scanned: ((e: { payload: unknown }) => void) | null;
let unsubscribed: number;

function standIn(h: Record<string, Handler>) {
  handlers = h;
  installNativeBridge({
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      if (!handlers[cmd]) throw `no ${cmd}`;
      return handlers[cmd](args);
    },
    listen: async (_event, handler) => {
      scanned = handler;
      return async () => {
        unsubscribed += 1;
      };
    },
  });
}

beforeEach(() => {
  calls = [];
  scanned = null;
  unsubscribed = 0;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeNativeBridge();
});

const settle = () => act(async () => {});
const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);

describe("PrinterSettingsPanel", () => {
  const connected = { connected: true, port: "COM5", baud_rate: 9600, error: null };

  it("sweeps every speed of every port in order and offers the probes that printed", async () => {
    const open = new Map<string, () => void>();
    standIn({
      list_serial_ports: () => ["COM3 (USB Serial)", "COM7"],
      check_printer: () => connected,
      probe_printer: ({ port, baudRate }) =>
        new Promise((resolve, reject) =>
          open.set(`${port}@${baudRate}`, () =>
            port === "COM7" && (baudRate === 9600 || baudRate === 38400)
              ? resolve("ok")
              : reject("Write error: timed out"),
          ),
        ),
      set_printer_config: ({ port, baudRate }) => ({ ...connected, port, baud_rate: baudRate }),
    });
    render(<PrinterSettingsPanel />);
    await settle();
    expect(screen.getByTestId("printer-status").textContent).toBe("COM5 @ 9600 연결됨");
    fireEvent.click(button("전체 포트 탐색 (2개 포트)"));
    expect(button("탐색 중...").disabled).toBe(true);
    // One probe at a time, each awaited before the next.
    for (let i = 0; i < 10; i++) {
      await settle();
      expect(open.size).toBe(i + 1);
      [...open.values()][i]();
    }
    await settle();
    expect(sent("probe_printer")).toEqual(
      ["COM3", "COM7"].flatMap((port) =>
        [9600, 19200, 38400, 57600, 115200].map((baudRate) => ({ port, baudRate })),
      ),
    );
    expect(screen.getByText("출력된 프린터를 선택하세요")).toBeTruthy();
    const tiles = screen.getAllByRole("button", { name: /✅ 선택/ }).map((b) => b.textContent);
    expect(tiles).toEqual(["COM7 9600 ✅ 선택", "COM7 38400 ✅ 선택"]);
    fireEvent.click(button("COM7 38400 ✅ 선택"));
    await settle();
    expect(sent("set_printer_config")).toEqual([{ port: "COM7", baudRate: 38400 }]);
    expect(screen.getByRole("status").textContent).toBe("COM7@38400 설정 완료");
    expect(screen.getByTestId("printer-status").textContent).toBe("COM7 @ 38400 연결됨");
  });

  it("shows a refused status read as COM1, and says so when no probe printed", async () => {
    standIn({
      list_serial_ports: () => ["COM3"],
      check_printer: () => {
        throw "printer state poisoned";
      },
      probe_printer: () => Promise.reject("no"),
      set_printer_config: ({ port, baudRate }) => ({
        connected: false,
        port,
        baud_rate: baudRate,
        error: "프린터 연결 실패",
      }),
    });
    render(<PrinterSettingsPanel />);
    await settle();
    expect(screen.getByTestId("printer-status").textContent).toBe("COM1 @ 9600 끊김");
    fireEvent.click(button("전체 포트 탐색 (1개 포트)"));
    for (let i = 0; i < 6; i++) await settle();
    expect(screen.getByText("출력 성공한 포트가 없습니다.")).toBeTruthy();
    expect(screen.queryAllByRole("button", { name: /✅ 선택/ })).toEqual([]);
  });

  it("reports a refused configuration and a port that does not open", async () => {
    let answer: unknown = "device busy";
    standIn({
      list_serial_ports: () => ["COM3"],
      check_printer: () => connected,
      probe_printer: () => "ok",
      set_printer_config: ({ port, baudRate }) => {
        if (typeof answer === "string") throw answer;
        return { connected: false, port, baud_rate: baudRate, error: "x" };
      },
    });
    render(<PrinterSettingsPanel />);
    await settle();
    fireEvent.click(button(/전체 포트 탐색/));
    for (let i = 0; i < 6; i++) await settle();
    fireEvent.click(button("COM3 9600 ✅ 선택"));
    await settle();
    expect(screen.getByRole("status").textContent).toBe("설정 실패: device busy");
    answer = null;
    fireEvent.click(button("COM3 9600 ✅ 선택"));
    await settle();
    expect(screen.getByRole("status").textContent).toBe("연결 실패");
  });

  it("cannot sweep inside the shell without ports", async () => {
    standIn({ list_serial_ports: () => [], check_printer: () => connected });
    render(<PrinterSettingsPanel />);
    await settle();
    expect(button("전체 포트 탐색 (0개 포트)").disabled).toBe(true);
  });

  it("fetches nothing and sweeps nothing in a plain browser", async () => {
    render(<PrinterSettingsPanel />);
    await settle();
    expect(screen.getByTestId("printer-status").textContent).toBe("설정 없음");
    expect(screen.getByText(/브라우저 환경입니다/)).toBeTruthy();
    fireEvent.click(button("전체 포트 탐색 (0개 포트)"));
    expect(screen.queryByText("탐색 중...")).toBeNull();
  });
});

describe("ScannerSettingsPanel", () => {
  const status = (
    enabled: boolean,
    port: string,
    baud: number,
    running: boolean,
    error?: string,
  ) => ({
    enabled,
    port,
    baud_rate: baud,
    running,
    ...(error ? { error } : {}),
  });
  const portSelect = () => screen.getByRole("combobox", { name: "COM 포트" }) as HTMLSelectElement;

  it("offers a saved port that is no longer listed, first, and saves serial mode", async () => {
    const answers = [status(true, "COM9", 115200, true)];
    standIn({
      list_serial_ports: () => ["COM3", "COM4"],
      get_scanner_config: () => status(true, "COM9", 38400, false),
      set_scanner_config: () => answers.shift(),
    });
    render(<ScannerSettingsPanel />);
    await settle();
    expect(screen.getByText("시리얼 모드(미연결)")).toBeTruthy();
    expect(
      within(portSelect())
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["선택…", "COM9", "COM3", "COM4"]);
    expect(portSelect().value).toBe("COM9");
    expect((screen.getByRole("combobox", { name: "속도(baud)" }) as HTMLSelectElement).value).toBe(
      "38400",
    );
    fireEvent.click(button("저장"));
    await settle();
    expect(sent("set_scanner_config")).toEqual([{ enabled: true, port: "COM9", baudRate: 38400 }]);
    expect(screen.getByRole("status").textContent).toBe(
      "시리얼 스캐너 연결됨 — COM9@115200. 아래에 스캔 테스트해 보세요.",
    );
    expect(screen.getByText("시리얼 COM9@115200 동작 중")).toBeTruthy();
    expect(screen.getByText(/스캐너로 아무 바코드나 찍어보세요/)).toBeTruthy();
  });

  it.each([
    [status(true, "COM3", 9600, false, "포트 열기 실패: busy"), "연결 실패: 포트 열기 실패: busy"],
    [status(true, "COM3", 9600, false), "연결 실패: 포트를 확인해 주세요."],
  ])("tells why the serial reader did not start (%j)", async (reply, message) => {
    standIn({
      list_serial_ports: () => ["COM3"],
      get_scanner_config: () => status(false, "", 0, false),
      set_scanner_config: () => reply,
    });
    render(<ScannerSettingsPanel />);
    await settle();
    fireEvent.click(button("시리얼 (COM)"));
    expect(button("저장").disabled).toBe(true);
    fireEvent.change(portSelect(), { target: { value: "COM3" } });
    fireEvent.click(button("저장"));
    await settle();
    expect(screen.getByRole("status").textContent).toBe(message);
  });

  it.each([
    ["keyboard mode", status(false, "COM3", 9600, false), "HID 키보드 모드", "neutral"],
    [
      "a running serial reader",
      status(true, "COM3", 9600, true),
      "시리얼 COM3@9600 동작 중",
      "green",
    ],
    ["a stopped serial reader", status(true, "COM3", 9600, false), "시리얼 모드(미연결)", "red"],
  ])("draws the status chip of %s in its colour", async (_name, reply, text, colour) => {
    let answer: (v: unknown) => void = () => {};
    standIn({
      list_serial_ports: () => ["COM3"],
      get_scanner_config: () => new Promise((resolve) => (answer = resolve)),
    });
    render(<ScannerSettingsPanel />);
    await settle();
    // Before the status is known the chip is in the neutral colour.
    const neutral = screen.getByText("불러오는 중…").style.background;
    answer(reply);
    await settle();
    const drawn = screen.getByText(text).style.background;
    const colours = { neutral, green: "rgb(220, 252, 231)", red: "rgb(254, 226, 226)" };
    expect(drawn).toBe(colours[colour as keyof typeof colours]);
  });

  it("saves keyboard mode with the last chosen port and speed, and shows a refusal", async () => {
    let refuse = false;
    standIn({
      list_serial_ports: () => ["COM3"],
      get_scanner_config: () => status(true, "COM3", 19200, true),
      set_scanner_config: ({ port, baudRate }) => {
        if (refuse) throw "scanner state poisoned";
        return status(false, port as string, baudRate as number, false);
      },
    });
    render(<ScannerSettingsPanel />);
    await settle();
    fireEvent.click(button("HID 키보드 (기본)"));
    fireEvent.click(button("저장"));
    await settle();
    expect(sent("set_scanner_config")).toEqual([{ enabled: false, port: "COM3", baudRate: 19200 }]);
    expect(screen.getByRole("status").textContent).toBe(
      "HID 키보드 모드로 저장됨 (시리얼 리더 중지)",
    );
    expect(screen.getByText("HID 키보드 모드")).toBeTruthy();
    refuse = true;
    fireEvent.click(button("저장"));
    await settle();
    expect(screen.getByRole("status").textContent).toBe("설정 실패: scanner state poisoned");
  });

  it("shows each scanned code for 5 s after the last one and stops listening on close", async () => {
    vi.useFakeTimers();
    standIn({
      list_serial_ports: () => ["COM3"],
      get_scanner_config: () => status(true, "COM3", 9600, true),
    });
    const view = render(<ScannerSettingsPanel />);
    await settle();
    const scan = (code: string) => act(() => scanned!({ payload: { code: `  ${code} ` } }));
    scan("8801234567890");
    expect(screen.getByTestId("scan-test").textContent).toBe("인식됨: 8801234567890");
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    scan("ABC-1");
    await act(async () => vi.advanceTimersByTimeAsync(4900));
    expect(screen.getByTestId("scan-test").textContent).toBe("인식됨: ABC-1");
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(screen.queryByTestId("scan-test")).toBeNull();
    view.unmount();
    expect(unsubscribed).toBe(1);
  });

  it("does nothing in a plain browser but show its controls and the notice", async () => {
    render(<ScannerSettingsPanel />);
    await settle();
    expect(screen.getByText("불러오는 중…")).toBeTruthy();
    expect(
      screen.getByText(
        "브라우저 환경입니다. UI 확인만 가능하며 실제 스캐너 연결은 키오스크 앱에서 동작합니다.",
      ),
    ).toBeTruthy();
    fireEvent.click(button("저장"));
    expect(screen.queryByText("저장 중…")).toBeNull();
  });
});
