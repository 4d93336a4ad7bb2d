// The checkout at "/payment": the order list, the dining and payment choices,
// the discounts, the amounts and the pay button; the card dialog and the
// discount dialogs open over it.

import { useEffect, useState } from "react";
import { CardPaymentModal } from "../cardPayment/CardPaymentModal";
import type { CheckoutServices } from "../checkoutTypes";
import { discountActions, payActions, type DiscountDialog } from "./actions";
import { CheckoutBanner } from "./CheckoutBanner";
import { DiningSection, PaymentMethodSection } from "./ChoiceSections";
import { DiscountDialogs } from "./DiscountDialogs";
import { DiscountSection } from "./DiscountSection";
import { OrderListPanel } from "./OrderListPanel";
import { PaymentVoucherDialogs } from "./PaymentVoucherDialogs";
import { CashReceiptPanel } from "../gifticon/CashReceiptPanel";
import { SummarySection } from "./SummarySection";
import { useCheckout } from "./useCheckout";

export function CheckoutScreen({ services }: { services: CheckoutServices }) {
  const c = useCheckout(services);
  const [dialog, setDialog] = useState<DiscountDialog>(null);
  const pay = payActions(c);
  const discounts = discountActions(c, setDialog);
  const { TakeoutNotice } = services;

  // The stamp policy is read again whenever the stamp dialog opens or closes.
  const stampOpen = dialog === "stamp";
  const { reload } = c.policy;
  const [seenStampOpen, setSeenStampOpen] = useState(stampOpen);
  useEffect(() => {
    if (stampOpen === seenStampOpen) return;
    setSeenStampOpen(stampOpen);
    reload();
  }, [stampOpen, seenStampOpen, reload]);

  return (
    <div
      data-testid="checkout-screen"
      style={{ height: "100%", display: "flex", flexDirection: "column" }}
    >
      <div style={{ flex: 1, minHeight: 0, display: "flex" }}>
        <OrderListPanel c={c} onClearAll={discounts.clearAll} />
        <aside
          style={{
            width: 480,
            flexShrink: 0,
            padding: 24,
            overflowY: "auto",
            background: "#fff",
            borderLeft: "1px solid #e2e8f0",
            boxSizing: "border-box",
          }}
        >
          <DiningSection c={c} />
          <PaymentMethodSection c={c} />
          <DiscountSection c={c} actions={discounts} />
          {c.amounts.voucherCashReceiptEligible ? (
            <CashReceiptPanel
              amount={c.amounts.voucherUsed}
              purpose={c.cashReceiptPurpose}
              onChange={c.setCashReceiptPurpose}
              disabled={c.locked}
            />
          ) : null}
          <SummarySection c={c} onPay={pay.pay} />
        </aside>
      </div>
      <CheckoutBanner banners={services.banners} />
      <CardPaymentModal
        open={c.view.cardOpen}
        amount={c.amounts.amountToPay}
        paymentMethod="card"
        dispatchGeneration={c.view.dispatchGeneration}
        {...pay.card}
      />
      <PaymentVoucherDialogs c={c} dialog={dialog} open={setDialog} />
      <DiscountDialogs c={c} dialog={dialog} open={setDialog} discounts={discounts} pay={pay} />
      <TakeoutNotice open={c.takeoutNotice} onClose={c.closeTakeoutNotice} />
    </div>
  );
}
