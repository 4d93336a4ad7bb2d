// The membership dialog's behaviour: the lookups, the consent submission and
// the barcode verification around the state of membershipState.ts.

import { useCallback, useEffect, useReducer, useRef } from "react";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { useStoreConnection } from "../../shell/storeConnection/StoreConnectionProvider";
import { useScanCapture, type CapturedScan } from "../../shared/useScanCapture";
import { errorText } from "../../shell/errorText";
import { backendRpc } from "../dialog/backend";
import type { ConsentAnswers } from "../consent/consentTerms";
import { isMemberBarcode } from "./memberBarcode";
import {
  MEMBERSHIP_TEXTS,
  lookupMember,
  submitConsents,
  verifyMemberBarcode,
} from "./membershipApi";
import { INITIAL_MEMBERSHIP, membershipReducer, type MembershipTab } from "./membershipState";
import { PHONE_PREFIX, applyPhoneKey, isCompletePhone } from "./phoneEntry";

const upper = (v: string) => v.toUpperCase();

export function useMembership(open: boolean) {
  const { t } = useLanguage();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const [state, dispatch] = useReducer(membershipReducer, INITIAL_MEMBERSHIP);
  const latest = useRef(state);
  latest.current = state;
  const call = { storeId: resolvedStoreId, deviceOrderToken };
  const callRef = useRef(call);
  callRef.current = call;
  const verifying = useRef(false);
  const registering = useRef(false);

  const lookup = useCallback(async (phone: string) => {
    dispatch({ type: "lookupStarted" });
    const member = await lookupMember(backendRpc, phone, callRef.current);
    dispatch({ type: "lookupEnded", phone, member });
  }, []);

  // The entry as of the last key, ahead of the next render.
  const entry = useRef(PHONE_PREFIX);
  const phoneKey = (key: string) => {
    const before = entry.current;
    entry.current = applyPhoneKey(before, key);
    dispatch({ type: "phoneKey", key });
    if (entry.current !== before && isCompletePhone(entry.current)) void lookup(entry.current);
  };
  const startOver = (type: "reset" | "start") => {
    entry.current = PHONE_PREFIX;
    dispatch({ type });
  };

  const openConsent = () => {
    const s = latest.current;
    if (!isCompletePhone(s.entry) || registering.current) return;
    dispatch({ type: "error", message: null });
    dispatch({ type: "consentOpen", open: true });
  };

  const submitConsent = async (answers: ConsentAnswers) => {
    const s = latest.current;
    if (!isCompletePhone(s.entry) || registering.current) return;
    if (!answers.termsAgreed || !answers.privacyAgreed) {
      dispatch({ type: "error", message: MEMBERSHIP_TEXTS.consentRequired });
      return;
    }
    registering.current = true;
    dispatch({ type: "registering", busy: true });
    dispatch({ type: "error", message: null });
    try {
      const refusal = await submitConsents(backendRpc, {
        ...callRef.current,
        phone: s.entry,
        answers,
        existingMember: Boolean(s.member?.needsConsent),
        walkInName: s.walkInName,
      });
      if (refusal !== null) {
        dispatch({ type: "error", message: refusal });
        return;
      }
      dispatch({ type: "consentOpen", open: false });
      await lookup(s.entry);
    } catch (e) {
      dispatch({ type: "error", message: errorText(e, { fallback: MEMBERSHIP_TEXTS.unexpected }) });
    } finally {
      registering.current = false;
      dispatch({ type: "registering", busy: false });
    }
  };

  const cancelConsent = () => {
    if (!registering.current) dispatch({ type: "consentOpen", open: false });
  };

  const scanning = open && state.step === "input" && state.tab === "barcode";
  const onScan = async ({ value }: CapturedScan) => {
    if (verifying.current) return;
    verifying.current = true;
    dispatch({ type: "barcodeStarted" });
    const outcome = await verifyMemberBarcode(backendRpc, value, callRef.current, {
      invalid: t.stamp.barcodeError,
      failed: t.stamp.barcodeFallbackError,
    });
    verifying.current = false;
    capture.reset();
    if (!latest.current.barcodeBusy) return;
    dispatch(
      "result" in outcome
        ? { type: "barcodeEnded", result: outcome.result, error: null }
        : { type: "barcodeEnded", result: null, error: outcome.error },
    );
  };
  const capture = useScanCapture({
    active: scanning,
    mode: "enter-only",
    validate: isMemberBarcode,
    compareAs: upper,
    onKey: () => dispatch({ type: "scanKey" }),
    onScan: (scan) => void onScan(scan),
  });

  // A tab switch or a close ends the verification's claim on the result.
  useEffect(() => {
    if (!scanning) verifying.current = false;
  }, [scanning]);

  return {
    state,
    reset: () => startOver("reset"),
    start: () => startOver("start"),
    selectTab: (tab: MembershipTab) => dispatch({ type: "tab", tab }),
    phoneKey,
    setWalkInName: (name: string) => dispatch({ type: "walkInName", name }),
    openConsent,
    submitConsent,
    cancelConsent,
    fieldProps: capture.fieldProps,
  };
}
