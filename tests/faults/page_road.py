"""The checkout's money road as page scripts for the automation hooks: one sale,
after the release of a purchase record an earlier sale left (with the
terminal's last transaction asked first when the record was still dispatching):
purchase record, recorded charge, the order through the order provider, and
the record cleared; an approval the order could not be made for is cancelled
at the terminal, an outcome the kiosk cannot settle is reported."""

HOOKS_READY = "return !!window.__kioskAutomation && !!window.__kioskOrderAutomation"

# The release of a left-over record before a new sale is the checkout's own (the
# terminal asked first for a record still dispatching; no sale while it cannot be).
# After a restart the checkout's start-up release runs: see Harness.start.
RELEASE = """
const releaseLeftover = (reason) =>
  window.__kioskAutomation.terminalCheckedRelease.releaseStaleWithCheck(reason);
"""

SALE = (
    RELEASE
    + """
const [amount, line, clientOrderId, done] = arguments;
const run = { clientOrderId, amount };
window.__faultRun = run;
(async () => {
  const a = window.__kioskAutomation;
  const orders = window.__kioskOrderAutomation;
  await releaseLeftover("NEW_SALE_AUTO_RELEASED_STALE_PURCHASE");
  let record = await a.purchaseWal.beginPurchaseWal({
    clientOrderId, fingerprint: "fnv1a32:00000000:0", method: "card", amount });
  run.step = "charging";
  const charge = await a.paymentBridge.requestCardPayment({ amount, payment_method: "card", installment: 0 });
  run.charge = { success: charge.success, approval_no: charge.approval_no, error_code: charge.error_code || null };
  const cancel = async (why) => {
    run.step = "cancelling";
    const c = await a.paymentBridge.cancelCardPayment(
      charge.approval_no, charge.transaction_id, charge.transaction_date, amount).catch((e) => ({ success: false, message: String(e) }));
    run.cancel = { why, success: c.success === true };
    if (c.success !== true) {
      await a.recordTerminalIncident("auto_cancel_failed", amount, "card", charge, charge.checkout_attempt_id,
        null, { clientOrderId });
    }
  };
  if (!charge.success) {
    // An approval without the evidence to trust it is taken back at once.
    if (charge.approval_no && charge.transaction_id) await cancel("unconfirmed");
    else if (a.paymentRules.isAmbiguousCardChargeFailure(charge.error_code)) {
      // The terminal may have approved with its answer lost on the way: the
      // record goes only after its last transaction is asked (an approval is
      // reported), and stays while the terminal cannot be asked.
      run.step = "checking";
      run.release = await releaseLeftover("CHARGE_OUTCOME_UNKNOWN").then(() => "released", (e) => String(e));
      run.step = "done";
      return run;
    }
    await a.purchaseWal.clearPurchaseWal(record);
    run.step = "done";
    return run;
  }
  const approval = { approval_no: charge.approval_no, transaction_id: charge.transaction_id,
    transaction_date: charge.transaction_date, card_name: charge.card_name || undefined };
  const request = {
    items: [line], subtotal: amount, discount: 0, total: amount, paymentMethod: "card", pickupType: "store",
    pagerNumber: null, customerPhone: null, barcodeCode: null, userCouponCode: null, inumberRedemption: null,
    cardInfo: { kicc_terminal: { ...approval, card_no: charge.card_no, checkout_attempt_id: charge.checkout_attempt_id } },
    b2bCompanyId: null, rewardDrinkExclude: 0, stampCouponIds: [], couponLineIds: null, clientOrderId };
  record = await a.purchaseWal.updatePurchaseWal(record, { state: "approved", approval, commitPayload: request });
  record = await a.purchaseWal.updatePurchaseWal(record, { state: "committing" });
  run.step = "committing";
  const order = await orders.createKioskOrder(request);
  run.order = { success: order.success, orderId: order.orderId || null, ambiguous: !!order.commitAmbiguous,
    error: order.error || null };
  if (order.success) {
    await a.purchaseWal.clearPurchaseWal(record);
  } else if (order.commitAmbiguous) {
    // Maybe stored, maybe not: looked up once more, reported to head office when not found.
    run.release = (await a.stalePurchaseRelease.releaseStalePurchaseWal("ORDER_COMMIT_AMBIGUOUS")).orderFound;
  } else {
    await cancel("order_refused");
    await a.purchaseWal.clearPurchaseWal(record);
  }
  run.step = "done";
  return run;
})().then(done, (e) => { run.error = String(e); done(run); });
"""
)

# Starts a sale without waiting for it, so that the host can be killed in its middle.
SALE_DETACHED = SALE.replace(
    "const [amount, line, clientOrderId, done] = arguments;",
    "const [amount, line, clientOrderId] = arguments; const done = () => {};",
)

SETTLE = """
const done = arguments[0];
(async () => {
  const a = window.__kioskAutomation;
  const orders = window.__kioskOrderAutomation;
  window.dispatchEvent(new Event("online"));
  await orders.syncQueue().catch(() => null);
  await a.flushIncidents().catch(() => null);
  const queue = orders.queueEntries();
  return { queue: queue.map((e) => ({ id: e.id, blocked: !!e.blockedReason, lan: e.lanDelivery.state })) };
})().then(done, (e) => done({ error: String(e) }));
"""
