// The checkout screen's state: the customer's choices in React state, the
// session's state outside it, and the handlers the panels call.

import {
  useCallback,
  useEffect,
  useEffectEvent,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { useNavigate } from "react-router";
import { useSpeech } from "../../shell/accessibility/SpeechProvider";
import { useClickSound } from "../../shell/accessibility/useClickSound";
import { useConnectivityState } from "../../shell/ConnectivityProvider";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { isNativeShell } from "../../shell/native";
import { useStoreConnection } from "../../shell/storeConnection/StoreConnectionProvider";
import { computeCheckoutAmounts, NO_DISCOUNTS, type DiscountChoices } from "../amounts";
import type { CheckoutServices, DiningOption } from "../checkoutTypes";
import { CHECKOUT_TEXTS } from "../preflightTexts";
import { paymentSnapshotKey } from "../stages";
import { appCheckoutDeps } from "../session/appDeps";
import { CheckoutSession } from "../session/CheckoutSession";
import { installDeferral } from "../session/deferral";
import {
  STARTUP_RELEASE_REASON,
  isTerminalUnchecked,
  releaseStaleWithCheck,
} from "../../shared/payment/terminalCheckedRelease";
import type { CheckoutMethod, SaleState } from "../session/types";
import { appVoucherSteps } from "../session/appVoucherSteps";
import type { CashReceiptPurpose } from "../gifticon/voucherRules";
import { useStampPolicy } from "./useStampPolicy";
import { useDiscountGroups } from "./useDiscountGroups";
import { methodChoice, offeredBrands } from "./methods";

export const OFFLINE_NOTICE_MS = 4_000;

export interface VoucherScreen {
  cashReceiptPurpose: CashReceiptPurpose;
  removeVoucher: () => void;
}

function useSession(services: CheckoutServices, voucherScreen: VoucherScreen) {
  const navigate = useNavigate();
  const live = useRef({ services, navigate, voucherScreen });
  live.current = { services, navigate, voucherScreen };
  const [session] = useState(() => {
    let created: CheckoutSession | null = null;
    const voucher = appVoucherSteps(
      () => created,
      () => ({
        cashReceiptPurpose: () => live.current.voucherScreen.cashReceiptPurpose,
        removeVoucher: () => live.current.voucherScreen.removeVoucher(),
      }),
    );
    const s = new CheckoutSession(
      appCheckoutDeps(() => ({
        createOrder: (request) => live.current.services.order.createKioskOrder(request),
        canQueueOffline: (request) => live.current.services.order.canQueueOffline(request),
        navigate: (path, state) => live.current.navigate(path, { state }),
        clearCart: () => live.current.services.cart.clear(),
        voucher,
      })),
    );
    created = s;
    installDeferral(s);
    return s;
  });
  const view = useSyncExternalStore(
    useCallback((fn: () => void) => session.subscribe(fn), [session]),
    () => session.view,
  );
  // A customer who leaves (the idle countdown, a navigation) without an order
  // leaves no voucher redeemed and no voucher cash receipt behind.
  useEffect(
    () => () => {
      void session.deps.voucher.abandon();
      session.dispose();
    },
    [session],
  );
  return { session, view };
}

/** A purchase record left by a crash is released once per mount; the pay button waits for it. */
function useStartupRelease(session: CheckoutSession) {
  useEffect(() => {
    if (!isNativeShell()) {
      session.update({ startupReleased: true });
      return;
    }
    releaseStaleWithCheck(STARTUP_RELEASE_REASON)
      .catch((error: unknown) =>
        // A record the terminal could not be asked about stays for the next charge's check.
        isTerminalUnchecked(error)
          ? console.warn("[Kiosk] 이전 결제를 단말에서 확인하지 못해 복구 기록을 남겨 둡니다.")
          : console.warn("[Kiosk] startup payment archive failed; releasing sales slot", error),
      )
      .finally(() => {
        if (session.mounted) session.update({ startupReleased: true });
      });
  }, [session]);
}

/** Every new error is heard as well as seen. */
function useErrorVoice(errorText: string | null, serial: number) {
  const { t } = useLanguage();
  const { speak } = useSpeech();
  const sound = useClickSound();
  // One announcement per new error.
  const announce = useEffectEvent(() => {
    if (!errorText) return;
    sound.error();
    speak(t.payment.tts.payError(errorText), { interrupt: true });
  });
  useEffect(() => announce(), [serial]);
}

export function useCheckout(services: CheckoutServices) {
  const { cart, order, takeoutPrices } = services;
  const store = useStoreConnection();
  const online = useConnectivityState() === "online";
  const { t } = useLanguage();
  const sound = useClickSound();
  const { enabled: voiceOn, speak } = useSpeech();
  const [choices, setChoices] = useState<DiscountChoices>(NO_DISCOUNTS);
  const [cashReceiptPurpose, setCashReceiptPurpose] = useState<CashReceiptPurpose>("none");
  const { session, view } = useSession(services, {
    cashReceiptPurpose,
    removeVoucher: () => setChoices((x) => ({ ...x, voucher: null })),
  });
  useStartupRelease(session);
  useErrorVoice(view.errorText, view.errorSerial);

  const [method, setMethod] = useState<CheckoutMethod>("card");
  const [brand, setBrand] = useState<string | null>(null);
  const [customerPhone, setCustomerPhone] = useState<string | null>(null);
  const [employeeNo, setEmployeeNo] = useState<string | null>(null);
  const [takeoutNotice, setTakeoutNotice] = useState(false);
  const policy = useStampPolicy(store.resolvedStoreId, store.deviceOrderToken);
  const groups = useDiscountGroups(online ? store.resolvedStoreId : null, store.deviceOrderToken);

  const pricing = session.pricingInputs({ takeoutPrices, orderMode: store.orderMode });
  const dining: DiningOption =
    pricing.orderMode === "takeout_only" ? "takeout" : (order.diningOption ?? "takeout");
  const amounts = useMemo(
    () =>
      computeCheckoutAmounts({
        items: cart.items,
        dining,
        takeoutPrices: pricing.takeoutPrices,
        stampEligibleIds: policy.eligible,
        choices,
      }),
    [cart.items, dining, pricing.takeoutPrices, policy.eligible, choices],
  );
  const snapshotKey = paymentSnapshotKey({
    amounts,
    choices,
    paymentMethod: method,
    simplePayBrand: brand,
    diningOption: dining,
    customerPhone,
  });
  const sale: SaleState = {
    amounts,
    choices,
    method,
    brand,
    dining,
    customerPhone,
    snapshotKey,
    pagerNumber: order.pagerNumber,
    storeId: store.resolvedStoreId,
    deviceOrderToken: store.deviceOrderToken,
    online,
    requireEmployeeNumber: store.requireEmployeeNumber,
    employeeNo,
    creatingOrder: order.isCreating,
  };
  session.setSale(sale);

  const locked = view.uiLocked;
  const methods = methodChoice(store.paymentMethodConfig, online);
  const brands = offeredBrands(store.wechatPayEnabled);

  // Coupons beyond the stamp drinks left in the cart fall away.
  useEffect(() => {
    if (amounts.stampCoupons.length < choices.stampCoupons.length)
      setChoices((c) => ({
        ...c,
        stampCoupons: c.stampCoupons.slice(0, amounts.stampCoupons.length),
      }));
  }, [amounts.stampCoupons.length, choices.stampCoupons.length]);

  // A method the store hides gives way to the first it shows; a brand switched off is dropped.
  const visibleKeys = methods.visible.map((m) => m.key).join(",");
  const showFirstMethod = useEffectEvent(() => setMethod(methods.visible[0].key));
  useEffect(() => {
    if (!visibleKeys.split(",").includes(method)) showFirstMethod();
  }, [visibleKeys, method]);
  useEffect(() => {
    if (brand === "wechatpay" && !store.wechatPayEnabled && !locked) setBrand(null);
  }, [brand, store.wechatPayEnabled, locked]);

  // On arrival with voice guidance on, and again when the customer switches it on here.
  const speakSummary = useEffectEvent(() => {
    if (voiceOn) speak(t.payment.tts.pageEntry(t.menu.currency(amounts.subtotal)));
  });
  useEffect(() => speakSummary(), [voiceOn]);

  const methodLabel = (key: CheckoutMethod) =>
    key === "card" ? t.payment.methodCard : key === "easy" ? t.payment.methodSimple : "선결제";

  const refuseForSideEffects = (): boolean => {
    if (view.sideEffectBlock === null) return false;
    session.showError(view.sideEffectBlock || CHECKOUT_TEXTS.cashReceiptCheckNeeded);
    return true;
  };

  const offlineNotice = () => {
    if (!online && !locked && cart.items.length > 0)
      session.flashError(t.payment.offlineCardOnlyNotice, OFFLINE_NOTICE_MS);
  };

  const selectMethod = (key: CheckoutMethod, withBrand: string | null = null) => {
    if (locked || refuseForSideEffects()) return;
    if (key === "store_prepaid" && !online) {
      offlineNotice();
      return;
    }
    setMethod(key);
    setBrand(key === "easy" ? withBrand : null);
    sound.click();
    speak(
      t.payment.tts.methodSelected(
        withBrand
          ? (brands.find((b) => b.key === withBrand)?.label ?? methodLabel(key))
          : methodLabel(key),
      ),
      {
        interrupt: true,
      },
    );
  };

  const selectDining = (option: DiningOption) => {
    if (locked) return;
    if (store.orderMode === "default") order.setDiningOption(option);
    sound.click();
    speak(
      t.payment.tts.diningSelected(option === "takeout" ? t.payment.takeout : t.payment.dineIn),
      {
        interrupt: true,
      },
    );
    if (option === "takeout") setTakeoutNotice(true);
  };

  return {
    t,
    sound,
    speak,
    cart,
    services,
    store,
    online,
    session,
    view,
    sale,
    amounts,
    choices,
    setChoices,
    cashReceiptPurpose,
    setCashReceiptPurpose,
    policy,
    groups,
    method,
    brand,
    brands,
    methods,
    dining,
    locked,
    employeeNo,
    setEmployeeNo,
    setCustomerPhone,
    takeoutNotice,
    closeTakeoutNotice: () => setTakeoutNotice(false),
    selectMethod,
    selectDining,
    offlineNotice,
    methodLabel,
  };
}

export type CheckoutController = ReturnType<typeof useCheckout>;
