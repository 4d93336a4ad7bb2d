import { useCallback, useEffect, useRef, useState } from "react";
import type { KiccProcessEntry, KiccProcessStatus } from "../shell/commands";
import { errorText } from "../shell/errorText";
import {
  checkPaymentModuleReadiness,
  nativeReadinessOps,
  type KiccProgram,
} from "../shared/payment/paymentModuleReadiness";
import { card } from "./adminSections";
import { withAdminWork } from "./adminWork";

export const PAYMENT_STATUS_POLL_MS = 30_000;
const START_SETTLE_MS = 500;
const STATUS_FAILED = "결제 모듈 상태 조회 실패";
const RESTART_FAILED = "결제 모듈 자동 시작 실패";

const PROGRAMS: Array<[KiccProgram, string]> = [
  ["ezcardca", "EzCardCA"],
  ["ezmsr", "EzMSR"],
  ["ezcomm", "EzComm"],
];

const textOf = (error: unknown, fallback: string) =>
  errorText(error, { objectMessages: false, fallback });

/**
 * The payment agent's programs as the popup shows them: read once at mount,
 * then every 30 s while the popup is open.
 */
export function usePaymentModuleStatus(open: boolean) {
  const [status, setStatus] = useState<KiccProcessStatus | null>(null);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const ops = useRef(nativeReadinessOps()).current;

  const refresh = useCallback(async () => {
    try {
      setStatus(await ops.status());
    } catch (error) {
      setMessage(textOf(error, STATUS_FAILED));
    }
  }, [ops]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  useEffect(() => {
    if (!open) return;
    const timer = setInterval(() => void refresh(), PAYMENT_STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [open, refresh]);

  const run = useCallback(
    (work: () => Promise<void>) =>
      withAdminWork(async () => {
        setBusy(true);
        try {
          await work();
        } finally {
          setBusy(false);
        }
      }),
    [],
  );

  const start = (program: KiccProgram) =>
    run(async () => {
      try {
        const reply = await ops.start(program);
        setMessage(reply.message);
      } catch (error) {
        setMessage(textOf(error, RESTART_FAILED));
      }
      await ops.sleep(START_SETTLE_MS);
      await refresh();
    });

  const restartAgent = () =>
    run(async () => {
      try {
        const readiness = await checkPaymentModuleReadiness({}, ops);
        setStatus(readiness.final);
        setMessage(readiness.summary);
      } catch (error) {
        setMessage(textOf(error, RESTART_FAILED));
      }
    });

  return { status, message, busy, refresh: () => run(refresh), start, restartAgent };
}

function ProgramRow({
  name,
  entry,
  busy,
  onStart,
}: {
  name: string;
  entry: KiccProcessEntry;
  busy: boolean;
  onStart: () => void;
}) {
  const [dot, state, action] = !entry.installed
    ? ["#94a3b8", "미설치", "—"]
    : entry.running
      ? ["#16a34a", "실행 중", "정상"]
      : ["#f59e0b", "꺼짐", "켜기"];
  const startable = entry.installed && !entry.running;
  return (
    <div
      data-testid={`kicc-${name}`}
      style={{ display: "flex", alignItems: "center", gap: 10, padding: "6px 0" }}
    >
      <span
        aria-hidden="true"
        style={{ width: 12, height: 12, borderRadius: "50%", background: dot }}
      />
      <span style={{ flex: 1, fontWeight: 700 }}>{name}</span>
      <span>{state}</span>
      <button type="button" disabled={busy || !startable} onClick={onStart}>
        {action}
      </button>
    </div>
  );
}

export function PaymentModuleCard({
  module,
}: {
  module: ReturnType<typeof usePaymentModuleStatus>;
}) {
  const { status, message, busy } = module;
  if (!status?.platform_supported) return null;
  return (
    <section aria-label="결제 모듈 상태 (3종)" style={{ ...card, border: "1px solid #e2e8f0" }}>
      <div style={{ display: "flex", alignItems: "center" }}>
        <strong style={{ flex: 1 }}>결제 모듈 상태 (3종)</strong>
        <button type="button" disabled={busy} onClick={() => void module.refresh()}>
          새로고침
        </button>
      </div>
      {PROGRAMS.map(([key, name]) => (
        <ProgramRow
          key={key}
          name={name}
          entry={status[key]}
          busy={busy}
          onStart={() => void module.start(key)}
        />
      ))}
      <button
        type="button"
        disabled={busy}
        onClick={() => void module.restartAgent()}
        style={{ width: "100%", minHeight: 44, marginTop: 8 }}
      >
        {busy ? "처리 중..." : "EzCardCA 점검·재기동 (EzMSR/EzComm 은 영향 없음)"}
      </button>
      {message && <p style={{ margin: "8px 0 0", color: "#475569" }}>{message}</p>}
    </section>
  );
}
