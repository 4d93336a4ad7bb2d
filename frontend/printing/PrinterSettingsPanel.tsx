import { useEffect, useRef, useState, type CSSProperties } from "react";
import { isNativeShell } from "../shell/native";
import type { PrinterStatus } from "../shell/commands";
import { checkPrinter, listSerialPorts, probePrinter, setPrinterConfig } from "./printerCommands";
import { SERIAL_SPEEDS, panelStyles as s } from "./settingsPanelStyles";

export interface PrinterProbeResult {
  port: string;
  baudRate: number;
  status: "pending" | "success" | "error";
}

/** Every speed of every port, port by port, in list order. */
export function printerSweepRows(ports: readonly string[]): PrinterProbeResult[] {
  return ports.flatMap((port) =>
    SERIAL_SPEEDS.map((baudRate) => ({ port, baudRate, status: "pending" as const })),
  );
}

function usePrinterSweep(onStart: () => void) {
  const [sweeping, setSweeping] = useState(false);
  const [rows, setRows] = useState<PrinterProbeResult[]>([]);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  // One slip per combination the printer takes: staff keep the one that came
  // out legible, which names its own port and speed. It cannot be cancelled;
  // a panel closed meanwhile only drops the results.
  const sweep = async (ports: readonly string[]) => {
    const all = printerSweepRows(ports);
    setRows(all);
    onStart();
    setSweeping(true);
    const finished: PrinterProbeResult[] = [];
    for (const row of all) {
      let status: PrinterProbeResult["status"];
      try {
        await probePrinter(row.port, row.baudRate);
        status = "success";
      } catch {
        status = "error";
      }
      finished.push({ ...row, status });
      if (open.current) setRows([...finished, ...all.slice(finished.length)]);
    }
    if (open.current) setSweeping(false);
  };
  return { sweeping, rows, sweep };
}

export function PrinterSettingsPanel() {
  const native = isNativeShell();
  const [ports, setPorts] = useState<string[]>([]);
  const [status, setStatus] = useState<PrinterStatus | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const { sweeping, rows, sweep } = usePrinterSweep(() => setMessage(null));

  useEffect(() => {
    if (!isNativeShell()) return;
    let live = true;
    void Promise.all([listSerialPorts().catch(() => [] as string[]), checkPrinter()]).then(
      ([names, current]) => {
        if (!live) return;
        setPorts(names);
        setStatus(current);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = async (port: string, baudRate: number) => {
    setMessage(null);
    try {
      const next = await setPrinterConfig(port, baudRate);
      setStatus(next);
      setMessage(next.connected ? `${port}@${baudRate} 설정 완료` : "연결 실패");
    } catch (error) {
      setMessage(`설정 실패: ${String(error)}`);
    }
  };

  const successes = rows.filter((r) => r.status === "success");
  return (
    <section style={s.panel} data-testid="printer-settings">
      <h3 style={s.title}>프린터 설정</h3>
      <div style={s.label}>현재 프린터</div>
      {status ? (
        <span style={s.chip(status.connected)} data-testid="printer-status">
          {status.port} @ {status.baud_rate} {status.connected ? "연결됨" : "끊김"}
        </span>
      ) : (
        <span style={s.chip(null)} data-testid="printer-status">
          설정 없음
        </span>
      )}
      <p style={s.hint}>모든 포트로 테스트 출력합니다. 용지에 포트와 보레이트가 인쇄됩니다.</p>
      {!native && (
        <p style={s.amber}>
          브라우저 환경입니다. 화면만 확인할 수 있으며 실제 프린터는 키오스크 앱에서만 동작합니다.
        </p>
      )}
      <button
        type="button"
        style={s.primary}
        disabled={sweeping || (native && ports.length === 0)}
        onClick={() => {
          if (native) void sweep(ports);
        }}
      >
        {sweeping ? "탐색 중..." : `전체 포트 탐색 (${ports.length}개 포트)`}
      </button>
      {rows.length > 0 && (
        <>
          <div style={s.label}>출력된 프린터를 선택하세요</div>
          <div style={tiles}>
            {successes.map((r) => (
              <button
                key={`${r.port}@${r.baudRate}`}
                type="button"
                style={tile}
                onClick={() => void choose(r.port, r.baudRate)}
              >
                {r.port} {r.baudRate} ✅ 선택
              </button>
            ))}
          </div>
          {!sweeping && successes.length === 0 && (
            <p style={s.hint}>출력 성공한 포트가 없습니다.</p>
          )}
        </>
      )}
      {message && (
        <p style={s.message} role="status">
          {message}
        </p>
      )}
    </section>
  );
}

const tiles: CSSProperties = {
  display: "grid",
  gridTemplateColumns: "repeat(auto-fill, minmax(180px, 1fr))",
  gap: 10,
};

const tile: CSSProperties = {
  padding: "14px 10px",
  borderRadius: 12,
  border: "2px solid #86efac",
  background: "#f0fdf4",
  fontSize: 16,
  fontWeight: 700,
};
