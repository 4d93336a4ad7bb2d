// The refund screen inside a connected kiosk's store connection, with a fake
// back end, a fake journal and a fake run, for the screen tests.

import { Route, Routes } from "react-router";
import { vi } from "vitest";
import { fakeBackend, type Reply } from "../../shell/testing/fakeBackend";
import { renderKiosk } from "../../shell/testing/renderKiosk";
import { fetchStaffList, verifyStaffPin } from "../../admin/staffPin";
import type { RefundRecoveryJob } from "../refundRecords";
import { RefundScreen, type RefundScreenDeps } from "../RefundScreen";
import type { RefundOutcome } from "../reversalRunner";
import { STORE_ID } from "./refundFixtures";

export const DEVICE_TOKEN = "ab".repeat(32);
export const OWNER = { id: "11111111-1111-4111-8111-111111111111", name: "점주", role: "owner" };
export const MANAGER = {
  id: "22222222-2222-4222-8222-222222222222",
  name: "매니저",
  role: "manager",
};
export const CASHIER = { id: "33333333-3333-4333-8333-333333333333", name: "캐셔", role: "staff" };
const PINS: Record<string, string> = {
  [OWNER.id]: "2580",
  [MANAGER.id]: "1357",
  [CASHIER.id]: "8642",
};

export interface ScreenRigOptions {
  rows?: Record<string, unknown>[];
  jobs?: RefundRecoveryJob[] | Error;
  outcome?: RefundOutcome | Promise<RefundOutcome>;
  /** A PIN check that answers no operator proof. */
  noSession?: boolean;
  /** The purchase log of a lost sale cannot be read. */
  leftover?: Error;
  /** Head office has closed every job left for staff: asking releases them. */
  headOfficeClosed?: boolean;
}

export function renderRefundScreen(options: ScreenRigOptions = {}) {
  localStorage.setItem("kiosk_store_id", STORE_ID);
  localStorage.setItem("kiosk_store_name", "테스트 매장");
  localStorage.setItem("kiosk_device_order_token", DEVICE_TOKEN);
  localStorage.setItem(
    "kiosk_device_order_token_expires_at",
    new Date(Date.now() + 30 * 86_400_000).toISOString(),
  );
  // Offline: the store connection restores the credential without checking it.
  vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
  const state = { rows: options.rows ?? [], jobs: options.jobs ?? [] };
  const rpc = async (name: string, args: Record<string, unknown>): Promise<Reply> => {
    if (name === "get_store_staff_list") {
      return {
        data: [
          OWNER,
          MANAGER,
          CASHIER,
          { ...MANAGER, id: "gone", name: "퇴사자", is_active: false },
        ].map((m) => ({ avatar: null, is_active: true, ...m })),
        error: null,
      };
    }
    if (name === "verify_staff_pin") {
      const member = [OWNER, MANAGER, CASHIER].find((m) => m.id === args.p_staff_id);
      if (!member || PINS[member.id] !== args.p_pin) {
        return { data: { success: false, error: "PIN 번호가 일치하지 않습니다." }, error: null };
      }
      return {
        data: {
          success: true,
          staff: member,
          operator_token: options.noSession ? "" : "cd".repeat(32),
          expires_at: new Date(Date.now() + 15 * 60_000).toISOString(),
          device_id: args.p_device_id,
        },
        error: null,
      };
    }
    if (name === "kiosk_refund_order_rows") return { data: state.rows, error: null };
    return { data: null, error: { code: "PGRST202", message: "no such procedure" } };
  };
  const backend = fakeBackend({ rpc });
  const jobs = async () => {
    if (state.jobs instanceof Error) throw state.jobs;
    return state.jobs;
  };
  const deps: RefundScreenDeps = {
    client: backend.client,
    staffPin: { fetchStaffList, verifyStaffPin },
    journal: { sweepDispatchingRefundJobs: vi.fn(jobs), listRefundJobs: vi.fn(jobs) },
    run: vi.fn(
      async (): Promise<RefundOutcome> =>
        await (options.outcome ?? { success: true, manual: false, message: "완료" }),
    ),
    releaseLeftoverSale: vi.fn(async () => {
      if (options.leftover instanceof Error) throw options.leftover;
    }),
    releaseClosed: vi.fn(async () => {
      if (!options.headOfficeClosed || state.jobs instanceof Error) return 0;
      const before = state.jobs.length;
      state.jobs = state.jobs.filter((j) => j.phase !== "manual_review");
      return before - state.jobs.length;
    }),
    ensureAuthSession: vi.fn(async () => ({})),
    clearAuthSession: vi.fn(async () => {}),
  };
  const view = renderKiosk(
    <Routes>
      <Route path="/admin/refund" element={<RefundScreen deps={deps} />} />
      <Route path="/admin" element={<p>관리자 화면</p>} />
    </Routes>,
    { at: "/admin/refund", a11y: false, backend },
  );
  return { ...view, deps, state, rpcCalls: backend.rpcCalls };
}
