// The state of the voucher dialog: the number field, the look-up with its
// reply and mapped menu, the amount of an amount voucher, and the serial
// scanner's numbers while the dialog is open.

import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { supabase } from "../../shell/backendClient";
import { useBarcodeScanned } from "../../shared/useBarcodeScanned";
import { lookUpGifticon } from "./gifticonClient";
import {
  applyAmountKey,
  buildGifticonSelection,
  isAmountVoucherReply,
  maxUsableAmount,
  normalizeGifticonNumber,
  type GifticonLookupReply,
  type GifticonSelection,
} from "./gifticonRules";

export const GIFTICON_FOCUS_DELAY_MS = 50;

export interface GifticonDialogInput {
  open: boolean;
  storeId: string | null;
  deviceOrderToken: string | null;
  /** What is left to pay before the voucher (won). */
  payableAmount: number;
  /** A number to look up at once. */
  initialCode?: string | null;
  onApply: (selection: GifticonSelection) => void;
}

export interface GifticonDialog {
  code: string;
  error: string;
  busy: boolean;
  reply: GifticonLookupReply | null;
  /** A reply with a result code is shown as a card; the number can no longer be edited. */
  replyShown: boolean;
  mappedMenuId: string | null;
  isAmount: boolean;
  maxAmount: number;
  amount: number;
  amountUsed: number;
  canApply: boolean;
  fieldRef: React.RefObject<HTMLInputElement | null>;
  type: (text: string) => void;
  numberKey: (key: string) => void;
  amountKey: (key: string) => void;
  setAmount: (amount: number) => void;
  lookUp: (code?: string) => void;
  another: () => void;
  apply: () => void;
}

export function useGifticonDialog(input: GifticonDialogInput): GifticonDialog {
  const { open, storeId, deviceOrderToken, payableAmount, initialCode } = input;
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [reply, setReply] = useState<GifticonLookupReply | null>(null);
  const [mappedMenuId, setMappedMenuId] = useState<string | null>(null);
  const [amount, setAmount] = useState(0);
  const fieldRef = useRef<HTMLInputElement | null>(null);
  const live = useRef({ busy: false, replyShown: false, code: "", open: false, epoch: 0 });
  const latest = useRef(input);
  useEffect(() => {
    latest.current = input;
  });

  const replyShown = Boolean(reply?.vendor?.ResultCode);
  const isAmount = isAmountVoucherReply(reply);
  const maxAmount = reply && isAmount ? maxUsableAmount(reply, payableAmount) : 0;
  const amountUsed = Math.max(0, Math.min(amount, maxAmount));
  useEffect(() => {
    live.current.replyShown = replyShown;
    live.current.code = code;
  }, [replyShown, code]);

  const focusField = useCallback(() => {
    setTimeout(() => fieldRef.current?.focus({ preventScroll: true }), GIFTICON_FOCUS_DELAY_MS);
  }, []);

  const lookUp = useCallback(
    (given?: string) => {
      const num = normalizeGifticonNumber(given ?? live.current.code);
      if (num === "" || live.current.busy) return;
      const epoch = live.current.epoch;
      live.current.busy = true;
      setBusy(true);
      setError("");
      setReply(null);
      setMappedMenuId(null);
      void lookUpGifticon(supabase, num, {
        storeId: storeId ?? undefined,
        deviceOrderToken: deviceOrderToken ?? undefined,
      }).then((outcome) => {
        // An answer for an earlier opening of the dialog is dropped.
        if (epoch !== live.current.epoch) return;
        live.current.busy = false;
        setBusy(false);
        if (outcome.kind === "refused") {
          setError(outcome.message);
          return;
        }
        setReply(outcome.reply);
        setMappedMenuId(outcome.mappedMenuId);
        setError(outcome.message ?? "");
        if (isAmountVoucherReply(outcome.reply)) {
          setAmount(maxUsableAmount(outcome.reply, latest.current.payableAmount));
        }
      });
    },
    [storeId, deviceOrderToken],
  );

  // Each opening starts clean, and looks the initial number up once; a changed
  // initial code while open changes nothing.
  const startOpening = useEffectEvent(() => {
    live.current.epoch += 1;
    live.current.busy = false;
    const first = normalizeGifticonNumber(initialCode ?? "");
    setCode(first);
    live.current.code = first;
    setError("");
    setBusy(false);
    setReply(null);
    setMappedMenuId(null);
    setAmount(0);
    focusField();
    if (first !== "") lookUp(first);
  });
  useEffect(() => {
    live.current.open = open;
    if (open) startOpening();
  }, [open]);

  useBarcodeScanned(open, (scanned) => {
    if (live.current.busy || live.current.replyShown) return;
    const num = normalizeGifticonNumber(scanned);
    setCode(num);
    live.current.code = num;
    lookUp(num);
  });

  const type = useCallback((text: string) => {
    const num = normalizeGifticonNumber(text);
    live.current.code = num;
    setCode(num);
  }, []);

  const numberKey = useCallback(
    (key: string) => {
      if (key === "A") return;
      const next = key === "⌫" ? live.current.code.slice(0, -1) : live.current.code + key;
      type(next);
    },
    [type],
  );

  const amountKey = useCallback(
    (key: string) => setAmount((a) => applyAmountKey(a, key, maxAmount)),
    [maxAmount],
  );

  const another = useCallback(() => {
    setReply(null);
    setCode("");
    live.current.code = "";
    setError("");
    setMappedMenuId(null);
    setAmount(0);
    focusField();
  }, [focusField]);

  const canApply = reply?.ok === true && (!isAmount || amountUsed > 0);
  const apply = useCallback(() => {
    if (!reply || !canApply) return;
    latest.current.onApply(buildGifticonSelection(code, reply, mappedMenuId, amountUsed));
  }, [reply, canApply, code, mappedMenuId, amountUsed]);

  return {
    code,
    error,
    busy,
    reply,
    replyShown,
    mappedMenuId,
    isAmount,
    maxAmount,
    amount,
    amountUsed,
    canApply,
    fieldRef,
    type,
    numberKey,
    amountKey,
    setAmount,
    lookUp,
    another,
    apply,
  };
}
