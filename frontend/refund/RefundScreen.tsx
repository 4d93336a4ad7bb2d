// The refund screen at "/admin/refund": an owner or manager finds a finished
// kiosk order and refunds (or cancels) what is left of it, through the durable
// reversal run. New refunds stay locked while an earlier one is left unclear,
// with the recovery numbers staff need to reconcile it.

import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import {
  clearAuthSession,
  ensureAuthSession,
  isSupabaseConfigured,
  supabase,
  type BackendClient,
} from "../shell/backendClient";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import {
  REFUND_RELEASE_REASON,
  isTerminalUnchecked,
  releaseStaleWithCheck,
} from "../shared/payment/terminalCheckedRelease";
import { fetchStaffList, verifyStaffPin } from "../admin/staffPin";
import { RefundDetail } from "./RefundDetail";
import { refundJournal, type RefundJournal } from "./refundJournal";
import { RefundOrderList } from "./RefundOrderList";
import { fetchRefundOrders } from "./refundOrders";
import { buildRefundRequest, refundStartError, type RefundReason } from "./refundRequest";
import { isRefundRunActive, subscribeRefundRun, whenRefundRunIdle } from "./refundRunGate";
import { RefundPinStep, type RefundStaffAccess } from "./RefundPinStep";
import { refundStyles as s } from "./refundStyles";
import { refundReachesTerminal } from "./reversalPlan";
import {
  releaseClosedRefundJobs,
  runRefundReversal,
  type RefundOperator,
  type ReleaseClosedRefundJobs,
  type RunRefundReversal,
} from "./reversalRunner";
import {
  useRefundJournalCheck,
  type RefundLock,
  type RefundMessage,
} from "./useRefundJournalCheck";
import type { RefundOrderView } from "./refundOrderView";

export interface RefundScreenDeps {
  client: BackendClient | null;
  staffPin: { fetchStaffList: typeof fetchStaffList; verifyStaffPin: typeof verifyStaffPin };
  journal: Pick<RefundJournal, "sweepDispatchingRefundJobs" | "listRefundJobs">;
  run: RunRefundReversal;
  /** Removes the jobs left for staff whose operation head office has closed. */
  releaseClosed: ReleaseClosedRefundJobs;
  /** Settles a sale the kiosk lost (its purchase record) while the terminal still knows it. */
  releaseLeftoverSale: () => Promise<void>;
  ensureAuthSession: () => Promise<unknown>;
  clearAuthSession: () => Promise<void>;
}

const pageDeps = (): RefundScreenDeps => ({
  client: isSupabaseConfigured() ? supabase : null,
  staffPin: { fetchStaffList, verifyStaffPin },
  journal: refundJournal,
  run: runRefundReversal,
  releaseClosed: releaseClosedRefundJobs,
  releaseLeftoverSale: () => releaseStaleWithCheck(REFUND_RELEASE_REASON),
  ensureAuthSession: () => ensureAuthSession(),
  clearAuthSession: () => clearAuthSession(),
});

export const SCREEN_TEXT = {
  badge: "환불 처리",
  title: "키오스크 환불",
  mockStore: "Mock Store",
  toAdmin: "관리자 메뉴",
  toMenu: "메뉴로 복귀",
  lock: "잠금",
  refs: "복구번호: ",
  refsUnreadable: "복구번호를 읽을 수 없습니다.",
  recheck: "복구 상태 다시 확인",
  leftoverUnreadable: "이전 결제의 복구 기록을 읽을 수 없어 환불을 시작하지 않았습니다.",
  leftoverUnchecked:
    "이전 결제의 결과를 단말에서 확인하지 못해 환불을 시작하지 않았습니다. 잠시 후 다시 시도해 주세요.",
  released: (count: number) => `본사에서 종결한 환불 ${count}건의 잠금을 해제했습니다.`,
} as const;

// Refund screens open on this page. The back-end session they share is signed
// out when the last one goes, and never while a refund still runs.
let openScreens = 0;

function useSessionSignOutOnLeave(clear: () => Promise<void>): void {
  useEffect(() => {
    openScreens += 1;
    return () => {
      openScreens -= 1;
      void whenRefundRunIdle().then(() => {
        if (openScreens === 0) void clear();
      });
    };
  }, [clear]);
}

function useRefundOrders(
  deps: RefundScreenDeps,
  connection: { storeId: string | null; deviceOrderToken: string | null },
  show: (message: RefundMessage | null) => void,
) {
  const [orders, setOrders] = useState<RefundOrderView[]>([]);
  const [loading, setLoading] = useState(false);
  const load = useCallback(
    async (operator: RefundOperator | null, search: string) => {
      setLoading(true);
      try {
        const list = await fetchRefundOrders(
          deps.client,
          connection.storeId,
          connection.deviceOrderToken,
          operator,
          search,
        );
        setOrders(list.orders);
        if (list.error) show({ kind: "error", text: list.error });
      } finally {
        setLoading(false);
      }
    },
    [deps.client, connection.storeId, connection.deviceOrderToken, show],
  );
  const forget = useCallback(() => setOrders([]), []);
  return { orders, loading, load, forget };
}

function MessageLine({
  message,
  lock,
  onRecheck,
}: {
  message: RefundMessage | null;
  lock: RefundLock;
  onRecheck: () => void;
}) {
  if (!message && !lock.locked) return null;
  return (
    <div style={s.message(message?.kind ?? "error")} role="status">
      {message && <p style={{ margin: 0 }}>{message.text}</p>}
      {lock.locked && (
        <div style={{ ...s.row, marginTop: 8 }}>
          <span>
            {lock.recoveryRefs === null
              ? SCREEN_TEXT.refsUnreadable
              : SCREEN_TEXT.refs + lock.recoveryRefs.join(", ")}
          </span>
          <button type="button" style={s.button} onClick={onRecheck}>
            {SCREEN_TEXT.recheck}
          </button>
        </div>
      )}
    </div>
  );
}

export function RefundScreen({ deps: given }: { deps?: RefundScreenDeps }) {
  const deps = useMemo(() => given ?? pageDeps(), [given]);
  const navigate = useNavigate();
  const { connection, resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const storeId = resolvedStoreId ?? connection?.storeId ?? null;
  const storeName = connection?.storeName || SCREEN_TEXT.mockStore;
  const [operator, setOperator] = useState<RefundOperator | null>(null);
  const [message, setMessage] = useState<RefundMessage | null>(null);
  const [search, setSearch] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [reason, setReason] = useState<RefundReason>("damage");
  const [memo, setMemo] = useState("");
  const running = useSyncExternalStore(subscribeRefundRun, isRefundRunActive, () => false);
  const { lock, check, lockForReview, unlock } = useRefundJournalCheck(deps.journal, setMessage);
  const list = useRefundOrders(deps, { storeId, deviceOrderToken }, setMessage);
  useSessionSignOutOnLeave(deps.clearAuthSession);

  useEffect(() => {
    void check(false);
  }, [check]);

  const staff = useMemo<RefundStaffAccess>(
    () => ({
      fetchStaffList: () => deps.staffPin.fetchStaffList(storeId, deps.client, deviceOrderToken),
      verifyStaffPin: (staffId, pin) =>
        deps.staffPin.verifyStaffPin({
          storeId,
          staffId,
          pin,
          deviceOrderToken,
          client: deps.client,
        }),
    }),
    [deps, storeId, deviceOrderToken],
  );

  // The journal check with an operator: each job left for staff is first
  // asked about at the back end, which releases those head office closed.
  const recheck = useCallback(
    async (verified: RefundOperator, onRequest: boolean) => {
      let released = 0;
      try {
        released = await deps.releaseClosed({
          storeId,
          deviceOrderToken,
          operator: verified,
        });
      } catch (error) {
        console.error("[Kiosk Refund] release of closed jobs failed:", error);
      }
      const locked = await check(onRequest && released === 0);
      if (released > 0 && !locked) {
        setMessage({ kind: "success", text: SCREEN_TEXT.released(released) });
      }
    },
    [deps, storeId, deviceOrderToken, check],
  );

  const onVerified = useCallback(
    (verified: RefundOperator) => {
      setOperator(verified);
      void list.load(verified, "");
      void recheck(verified, false);
    },
    [list, recheck],
  );

  const selected = list.orders.find((o) => o.id === selectedId) ?? null;

  const execute = useCallback(async () => {
    if (!selected || !operator || running) return;
    const refused = refundStartError(selected, reason, memo, operator);
    if (refused) {
      setMessage({ kind: "error", text: refused });
      return;
    }
    const request = buildRefundRequest(selected, reason, memo, operator);
    // The refund's cancel becomes the terminal's last transaction, the one
    // evidence of whether a sale the kiosk lost in a crash was approved; that
    // sale is settled (and reported when it was) first. A refund that sends
    // nothing to the terminal leaves that evidence as it is.
    if (refundReachesTerminal(selected)) {
      try {
        await deps.releaseLeftoverSale();
      } catch (error) {
        console.error("[Kiosk Refund] purchase record check failed:", error);
        setMessage({
          kind: "error",
          text: isTerminalUnchecked(error)
            ? SCREEN_TEXT.leftoverUnchecked
            : SCREEN_TEXT.leftoverUnreadable,
        });
        return;
      }
    }
    const outcome = await deps.run(selected, request, { storeId, deviceOrderToken, operator });
    if (!outcome.success) {
      if (outcome.manual) await lockForReview();
      else unlock();
      setMessage({ kind: "error", text: outcome.message });
      return;
    }
    unlock();
    setMessage({ kind: "success", text: outcome.message });
    setSelectedId(null);
    setMemo("");
    await list.load(operator, search);
  }, [
    selected,
    running,
    reason,
    memo,
    operator,
    deps,
    storeId,
    deviceOrderToken,
    lockForReview,
    unlock,
    list,
    search,
  ]);

  if (!operator) {
    return (
      <RefundPinStep
        storeName={storeName}
        staff={staff}
        ensureAuthSession={deps.ensureAuthSession}
        onVerified={onVerified}
        onBack={() => navigate("/admin")}
      />
    );
  }

  const lockScreen = () => {
    setOperator(null);
    setSelectedId(null);
    list.forget();
  };

  return (
    <div style={s.page}>
      <div style={{ ...s.header, justifyContent: "space-between" }}>
        <div>
          <span style={s.badge}>{SCREEN_TEXT.badge}</span>
          <h1 style={s.title}>{SCREEN_TEXT.title}</h1>
          <p style={s.subtitle}>{`${storeName} · ${operator.staffName} (${operator.role})`}</p>
        </div>
        <div style={s.row}>
          <button type="button" style={s.button} onClick={() => navigate("/admin")}>
            {SCREEN_TEXT.toAdmin}
          </button>
          <button type="button" style={s.button} onClick={() => navigate("/menu")}>
            {SCREEN_TEXT.toMenu}
          </button>
          <button type="button" style={s.button} onClick={lockScreen}>
            {SCREEN_TEXT.lock}
          </button>
        </div>
      </div>
      <MessageLine message={message} lock={lock} onRecheck={() => void recheck(operator, true)} />
      <div style={s.columns}>
        <RefundOrderList
          orders={list.orders}
          selectedId={selectedId}
          search={search}
          loading={list.loading}
          onSearchChange={setSearch}
          onSearch={() => void list.load(operator, search)}
          onSelect={(order) => {
            setSelectedId(order.id);
            if (!lock.locked) setMessage(null);
          }}
        />
        <RefundDetail
          order={selected}
          reason={reason}
          memo={memo}
          running={running}
          locked={lock.locked}
          onReason={setReason}
          onMemo={setMemo}
          onExecute={() => void execute()}
        />
      </div>
    </div>
  );
}
