// The simple-pay dialog and the gift-voucher dialog over the checkout, and the
// hand-over between them: a voucher-like code scanned for a simple payment is
// looked up first and, when it is a voucher, opens the voucher dialog with it.

import { useMemo, useState } from "react";
import { isSupabaseConfigured, supabase } from "../../shell/backendClient";
import { gifticonDetector } from "../gifticon/gifticonDetection";
import { GifticonModal } from "../gifticon/GifticonModal";
import type { GifticonSelection } from "../gifticon/gifticonRules";
import { onDialogBlocked } from "../session/commit";
import { simplePayCompletion, simplePayExit } from "../session/directCommits";
import { SimplePayModal } from "../simplePay/SimplePayModal";
import type { DiscountDialog } from "./actions";
import type { CheckoutController } from "./useCheckout";

export function PaymentVoucherDialogs({
  c,
  dialog,
  open,
}: {
  c: CheckoutController;
  dialog: DiscountDialog;
  open: (d: DiscountDialog) => void;
}) {
  const { session } = c;
  // A code handed over by the simple-pay dialog, looked up as the voucher dialog opens.
  const [handedOver, setHandedOver] = useState<string | null>(null);
  const detectGifticon = useMemo(
    () =>
      gifticonDetector({
        client: () => (isSupabaseConfigured() ? supabase : null),
        device: () => ({
          storeId: session.current.storeId,
          deviceOrderToken: session.current.deviceOrderToken,
        }),
        endDispatch: () => session.endDispatch(),
        closeSimplePay: () => {
          session.update({ simpleOpen: false });
          session.releaseUiUnlessDispatching();
        },
        showMessage: (text) => session.showError(text),
        openGifticon: (code) => {
          setHandedOver(code);
          open("voucher");
        },
      }),
    [session, open],
  );
  const closeVoucher = () => {
    setHandedOver(null);
    open(null);
  };
  const apply = (selection: GifticonSelection) => {
    if (c.locked) return;
    c.setChoices((x) => ({ ...x, voucher: selection }));
    closeVoucher();
  };
  return (
    <>
      <SimplePayModal
        open={c.view.simpleOpen}
        amount={c.amounts.amountToPay}
        brandKey={c.brand ?? ""}
        productionCompatibility
        dispatchGeneration={c.view.dispatchGeneration}
        isDispatchSessionActive={(g) => session.dispatch.isCurrent(g)}
        detectGifticon={detectGifticon}
        onComplete={(r, g, amount, method) =>
          void simplePayCompletion(session, r, g, amount, method)
        }
        onCancel={() => void simplePayExit(session)}
        onBlocked={(message) => onDialogBlocked(session, message)}
      />
      <GifticonModal
        open={dialog === "voucher"}
        storeId={c.store.resolvedStoreId}
        deviceOrderToken={c.store.deviceOrderToken}
        payableAmount={c.amounts.payableBeforeVoucher}
        initialCode={handedOver}
        onApply={apply}
        onClose={closeVoucher}
      />
    </>
  );
}
