import { useEffect, useState, type CSSProperties } from "react";
import { isNativeShell, listenBarcodeScanned } from "../shell/native";
import type { ScannerStatus } from "../shell/commands";
import { getScannerConfig, listSerialPorts, setScannerConfig } from "./printerCommands";
import { SERIAL_SPEEDS, panelStyles as s } from "./settingsPanelStyles";

export type ScannerMode = "serial" | "keyboard";

/** How long a test scan stays on the panel after the last code. */
export const SCAN_TEST_SHOW_MS = 5000;

/** The port choices: a saved port that is no longer listed is still offered, first. */
export function scannerPortChoices(ports: readonly string[], chosen: string): string[] {
  return chosen !== "" && !ports.includes(chosen) ? [chosen, ...ports] : [...ports];
}

function saveMessage(mode: ScannerMode, status: ScannerStatus): string {
  if (mode === "keyboard") return "HID 키보드 모드로 저장됨 (시리얼 리더 중지)";
  if (status.running)
    return `시리얼 스캐너 연결됨 — ${status.port}@${status.baud_rate}. 아래에 스캔 테스트해 보세요.`;
  return `연결 실패: ${status.error || "포트를 확인해 주세요."}`;
}

function statusText(status: ScannerStatus | null): string {
  if (!status) return "불러오는 중…";
  if (!status.enabled) return "HID 키보드 모드";
  if (status.running) return `시리얼 ${status.port}@${status.baud_rate} 동작 중`;
  return "시리얼 모드(미연결)";
}

/** The last scanned code, cleared 5 s after the last one, while the panel is open. */
function useTestScan(): string | null {
  const [value, setValue] = useState<string | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stop: (() => void) | null = null;
    let open = true;
    void listenBarcodeScanned((code) => {
      setValue(code);
      clearTimeout(timer);
      timer = setTimeout(() => setValue(null), SCAN_TEST_SHOW_MS);
    }).then((unsubscribe) => {
      if (open) stop = unsubscribe;
      else unsubscribe();
    });
    return () => {
      open = false;
      clearTimeout(timer);
      stop?.();
    };
  }, []);
  return value;
}

export function ScannerSettingsPanel() {
  const native = isNativeShell();
  const [ports, setPorts] = useState<string[]>([]);
  const [status, setStatus] = useState<ScannerStatus | null>(null);
  const [mode, setMode] = useState<ScannerMode>("keyboard");
  const [port, setPort] = useState("");
  const [speed, setSpeed] = useState<number>(9600);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const testScan = useTestScan();

  useEffect(() => {
    if (!isNativeShell()) return;
    let live = true;
    Promise.all([listSerialPorts().catch(() => [] as string[]), getScannerConfig()]).then(
      ([names, current]) => {
        if (!live) return;
        setPorts(names);
        setStatus(current);
        setMode(current.enabled ? "serial" : "keyboard");
        if (current.port !== "") setPort(current.port);
        if (current.baud_rate !== 0) setSpeed(current.baud_rate);
      },
      (error: unknown) => {
        if (live) setMessage(`설정을 불러오지 못했습니다: ${String(error)}`);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const save = async () => {
    if (!native) return;
    setSaving(true);
    setMessage(null);
    try {
      const next = await setScannerConfig(mode === "serial", port, speed);
      setStatus(next);
      setMessage(saveMessage(mode, next));
    } catch (error) {
      setMessage(`설정 실패: ${String(error)}`);
    } finally {
      setSaving(false);
    }
  };

  const serial = mode === "serial";
  return (
    <section style={s.panel} data-testid="scanner-settings">
      <h3 style={s.title}>바코드 스캐너 설정</h3>
      <div style={s.label}>현재 상태</div>
      {/* Keyboard mode, the recommended default, has no connection to report. */}
      <span style={s.chip(status?.enabled ? status.running : null)}>{statusText(status)}</span>
      {!native && (
        <p style={s.amber}>
          브라우저 환경입니다. UI 확인만 가능하며 실제 스캐너 연결은 키오스크 앱에서 동작합니다.
        </p>
      )}
      <div style={s.label}>입력 방식</div>
      <div style={{ display: "flex", gap: 10 }}>
        <ModeButton on={!serial} onClick={() => setMode("keyboard")} label="HID 키보드 (기본)" />
        <ModeButton on={serial} onClick={() => setMode("serial")} label="시리얼 (COM)" />
      </div>
      <p style={s.hint}>
        스캐너를 시리얼 테스트 프로그램(COM 포트)으로만 읽을 수 있는 단말에서만 “시리얼”을
        선택하세요. 일반 단말은 “HID 키보드” 그대로 두면 됩니다.
      </p>
      {serial && (
        <div style={{ display: "flex", gap: 12 }}>
          <label style={field}>
            COM 포트
            <select value={port} onChange={(e) => setPort(e.target.value)} style={select}>
              <option value="">선택…</option>
              {scannerPortChoices(ports, port).map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
          <label style={field}>
            속도(baud)
            <select value={speed} onChange={(e) => setSpeed(Number(e.target.value))} style={select}>
              {SERIAL_SPEEDS.map((b) => (
                <option key={b} value={b}>
                  {b}
                </option>
              ))}
            </select>
          </label>
        </div>
      )}
      <button
        type="button"
        style={s.primary}
        disabled={saving || (serial && port === "")}
        onClick={() => void save()}
      >
        {saving ? "저장 중…" : "저장"}
      </button>
      {message && (
        <p style={s.message} role="status">
          {message}
        </p>
      )}
      {serial && status?.running && (
        <>
          <div style={s.label}>스캔 테스트</div>
          {testScan !== null ? (
            <span style={s.chip(true)} data-testid="scan-test">
              인식됨: {testScan}
            </span>
          ) : (
            <p style={s.hint}>
              스캐너로 아무 바코드나 찍어보세요. 여기에 값이 표시되면 정상입니다.
            </p>
          )}
        </>
      )}
    </section>
  );
}

function ModeButton({ on, onClick, label }: { on: boolean; onClick: () => void; label: string }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      onClick={onClick}
      style={{
        flex: 1,
        padding: "12px 0",
        borderRadius: 12,
        border: on ? "2px solid #2563eb" : "2px solid #cbd5e1",
        background: on ? "#eff6ff" : "#fff",
        fontSize: 16,
        fontWeight: 700,
      }}
    >
      {label}
    </button>
  );
}

const field: CSSProperties = {
  display: "flex",
  flexDirection: "column",
  gap: 4,
  flex: 1,
  fontSize: 14,
  fontWeight: 700,
};

const select: CSSProperties = { padding: "10px 8px", fontSize: 16, borderRadius: 8 };
