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
import {
  CASHIER,
  MANAGER,
  OWNER,
  seedConnectedKiosk,
  staffRpc,
} from "../../shared/testing/adminRig";

export { DEVICE_TOKEN, MANAGER, OWNER } from "../../shared/testing/adminRig";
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
  seedConnectedKiosk(STORE_ID);
  const state = { rows: options.rows ?? [], jobs: options.jobs ?? [] };
  const staff = staffRpc(PINS, {
    formerStaff: [{ ...MANAGER, id: "gone", name: "퇴사자", is_active: false }],
    operatorToken: options.noSession ? "" : undefined,
  });
  const rpc = async (name: string, args: Record<string, unknown>): Promise<Reply> => {
    if (name === "get_store_staff_list" || name === "verify_staff_pin") return staff(name, args);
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
