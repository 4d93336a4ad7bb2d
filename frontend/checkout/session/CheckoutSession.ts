// The state of one visit to the checkout that lives outside React: stages and
// dispatch numbers, the purchase record, the approvals already settled, the
// running flags, the two blocks, and what the screen shows. The steps of the
// pre-flight, the commit and the deferral (in the files beside this one) act
// on it; the screen subscribes to `view` and hands it the sale on every render.

import { beginCriticalWork, type CriticalWorkKind } from "../../shell/criticalWork";
import type { PaymentResponse } from "../../shell/commands";
import type { PurchaseWalRecord } from "../../shared/payment/purchaseWal";
import { blockText } from "../preflightTexts";
import { DispatchTracker, StageTracker, type Stage } from "../stages";
import {
  INITIAL_VIEW,
  type CheckoutDeps,
  type CheckoutView,
  type LastCardApproval,
  type SaleState,
} from "./types";

export const DEFERRAL_TICK_MS = 500;

export interface RunningFlags {
  preflight: boolean;
  commit: boolean;
  simpleCompletion: boolean;
  zeroCommit: boolean;
}

export class CheckoutSession {
  view: CheckoutView = INITIAL_VIEW;
  readonly stages = new StageTracker();
  readonly dispatch = new DispatchTracker();
  /** Approvals already committed or cancelled, by `approvalKey`. */
  readonly settled = new Set<string>();
  purchase: PurchaseWalRecord | null = null;
  lastCardApproval: LastCardApproval | null = null;
  lastResponse: PaymentResponse | null = null;
  ambiguousClientOrderId: string | null = null;
  readonly flags: RunningFlags = {
    preflight: false,
    commit: false,
    simpleCompletion: false,
    zeroCommit: false,
  };
  mounted = true;
  /** The deferral of the current block; set by the deferral module. */
  deferralTick: (() => void) | null = null;

  private sale: SaleState | null = null;
  private heldPricing: unknown = null;
  private listeners = new Set<() => void>();
  private holds = new Map<CriticalWorkKind, () => void>();
  private deferralTimer: unknown = null;

  constructor(readonly deps: CheckoutDeps) {}

  // --- the sale -------------------------------------------------------------

  setSale(sale: SaleState): void {
    this.sale = sale;
    this.stages.currentKey = sale.snapshotKey;
  }

  get current(): SaleState {
    if (!this.sale) throw new Error("CHECKOUT_SALE_NOT_SET");
    return this.sale;
  }

  /** A charge has been dispatched and it, or the commit of its approval, is not over. */
  isPaymentInFlight(): boolean {
    return this.dispatch.active !== null || this.flags.commit || this.flags.simpleCompletion;
  }

  /**
   * What the store pushes while the customer pays (its takeout prices, its
   * order mode) must not move the total under a charge: while one is in
   * flight the inputs seen when it was dispatched are answered, afterwards the
   * live ones again. Called on every render with the live inputs.
   */
  pricingInputs<T>(live: T): T {
    if (!this.isPaymentInFlight() || this.heldPricing === null) this.heldPricing = live;
    return this.heldPricing as T;
  }

  // --- the view -------------------------------------------------------------

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  update(patch: Partial<CheckoutView>): void {
    const busy = this.isRunning();
    this.view = { ...this.view, ...patch, busy };
    this.syncHolds();
    for (const fn of Array.from(this.listeners)) fn();
  }

  /** Re-reads the running flags into the view (after a flag changed). */
  refresh(): void {
    this.update({});
  }

  showError(text: string | null): void {
    if (text === null) this.update({ errorText: null });
    else this.update({ errorText: text, errorSerial: this.view.errorSerial + 1 });
  }

  /** Shows `text` while it is still the text shown after `ms`, then removes it. */
  flashError(text: string, ms: number): void {
    this.showError(text);
    const serial = this.view.errorSerial;
    this.deps.setTimer(() => {
      if (this.mounted && this.view.errorSerial === serial && this.view.errorText === text)
        this.showError(null);
    }, ms);
  }

  isRunning(): boolean {
    const f = this.flags;
    return f.preflight || f.commit || f.simpleCompletion || f.zeroCommit;
  }

  // --- stages and dispatches ------------------------------------------------

  beginStage(key: string): Stage {
    const stage = this.stages.begin(key);
    this.update({ uiLocked: true });
    return stage;
  }

  isStageCurrent(stage: Stage): boolean {
    return this.mounted && this.stages.isCurrent(stage);
  }

  endStage(stage: Stage): void {
    if (this.stages.isLatest(stage) && this.dispatch.active === null)
      this.update({ uiLocked: false });
    else this.refresh();
  }

  beginDispatch(): number {
    const n = this.dispatch.begin();
    this.update({ dispatchGeneration: n, uiLocked: true });
    return n;
  }

  endDispatch(): void {
    this.dispatch.end();
    this.update({ dispatchGeneration: null });
  }

  /** Releases the UI lock unless another dispatch became active meanwhile. */
  releaseUiUnlessDispatching(): void {
    if (this.dispatch.active === null) this.update({ uiLocked: false });
    else this.refresh();
  }

  closePaymentDialogs(): void {
    this.update({ cardOpen: false, simpleOpen: false });
  }

  // --- blocks ---------------------------------------------------------------

  isBlocked(): boolean {
    return this.view.paymentBlock !== null || this.view.sideEffectBlock !== null;
  }

  currentBlockText(): string | null {
    return this.view.sideEffectBlock ?? this.view.paymentBlock;
  }

  blockPayment(reason: string): string {
    return this.raiseBlock(reason, { blockWithLiveRecord: this.purchase !== null }, "paymentBlock");
  }

  /** Also closes both payment dialogs: no further payment until the deferral. */
  blockForSideEffects(reason: string): string {
    return this.raiseBlock(reason, { cardOpen: false, simpleOpen: false }, "sideEffectBlock");
  }

  private raiseBlock(
    reason: string,
    patch: Partial<CheckoutView>,
    kind: "paymentBlock" | "sideEffectBlock",
  ): string {
    const text = blockText(reason);
    this.update({
      ...patch,
      [kind]: text,
      errorText: text,
      errorSerial: this.view.errorSerial + 1,
    });
    this.startDeferralLoop();
    return text;
  }

  clearBlocks(): void {
    this.update({ paymentBlock: null, sideEffectBlock: null, blockWithLiveRecord: false });
  }

  /**
   * Ends a payment block only. A side-effect block (a voucher cash receipt or
   * redemption that could not be settled) ends only through the deferral's
   * archive, or its evidence would be lost.
   */
  clearPaymentBlock(): void {
    this.update({ paymentBlock: null, blockWithLiveRecord: false });
  }

  /** The deferral runs at once and then every 500 ms until the block is gone. */
  private startDeferralLoop(): void {
    if (this.deferralTimer !== null || !this.mounted) return;
    const tick = () => {
      this.deferralTimer = null;
      if (!this.mounted || !this.isBlocked()) return;
      this.deferralTick?.();
      this.deferralTimer = this.deps.setTimer(tick, DEFERRAL_TICK_MS);
    };
    tick();
  }

  // --- the idle countdown ---------------------------------------------------

  /**
   * The idle countdown holds still while the kiosk, not the customer, has the
   * next move: a pre-flight, a commit, a block on its way to the deferral.
   * The card dialog holds it while a charge is being prepared or sent.
   */
  private syncHolds(): void {
    const f = this.flags;
    const wanted: Record<CriticalWorkKind, boolean> = {
      preflight: this.mounted && f.preflight,
      commit:
        this.mounted &&
        (f.commit ||
          f.simpleCompletion ||
          f.zeroCommit ||
          this.view.deferring ||
          this.view.paymentBlock !== null ||
          this.view.sideEffectBlock !== null),
      payment: false,
    };
    for (const kind of Object.keys(wanted) as CriticalWorkKind[]) {
      const held = this.holds.get(kind);
      if (wanted[kind] && !held) this.holds.set(kind, beginCriticalWork(kind));
      if (!wanted[kind] && held) {
        held();
        this.holds.delete(kind);
      }
    }
  }

  /** The screen is leaving: every running stage and dispatch goes stale and every hold ends. */
  dispose(): void {
    this.mounted = false;
    this.stages.invalidate();
    this.dispatch.end();
    if (this.deferralTimer !== null) this.deps.clearTimer(this.deferralTimer);
    this.deferralTimer = null;
    this.syncHolds();
    this.listeners.clear();
  }
}
