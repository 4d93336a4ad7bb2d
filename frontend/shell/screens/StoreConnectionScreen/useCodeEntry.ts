import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
} from "react";
import type { StoreConnectResult } from "../../storeConnection/credential";
import {
  CODE_PREFIX,
  emptySlots,
  isComplete,
  keypadPress,
  pasteIntoSlots,
  typeIntoSlot,
  type SlotChange,
} from "../connectionCode";

type Status = "idle" | "verifying" | "success" | "error";

const FALLBACK_ERROR = "토큰 검증 실패";

/**
 * The connection code as it is typed, from the keypad, the keyboard or a
 * paste, and its check: a new key clears an error, Enter or the button sends
 * a whole code once, and the first box has the focus on arrival.
 */
export function useCodeEntry(
  connectWithToken: (code: string) => Promise<StoreConnectResult>,
  isVerifying: boolean,
) {
  const [slots, setSlots] = useState<string[]>(emptySlots);
  const [status, setStatus] = useState<Status>("idle");
  const [error, setError] = useState("");
  const [storeName, setStoreName] = useState("");
  const inputs = useRef<Array<HTMLInputElement | null>>([]);
  const slotsRef = useRef(slots);
  slotsRef.current = slots;
  const statusRef = useRef(status);
  statusRef.current = status;

  useEffect(() => {
    inputs.current[0]?.focus();
  }, []);

  const focusSlot = (index: number | null) => {
    if (index !== null) inputs.current[index]?.focus();
  };

  /** Applies a slot change from the keypad or the keyboard; an error gives way to new input. */
  const applyChange = useCallback((change: SlotChange | null) => {
    if (!change) return;
    setSlots(change.slots);
    slotsRef.current = change.slots;
    focusSlot(change.focus);
    if (statusRef.current === "error") {
      setStatus("idle");
      setError("");
    }
  }, []);

  const submit = useCallback(async () => {
    const current = slotsRef.current;
    if (!isComplete(current) || isVerifying || statusRef.current === "verifying") return;
    setStatus("verifying");
    statusRef.current = "verifying";
    setError("");
    const result = await connectWithToken(`${CODE_PREFIX}-${current.join("")}`);
    if (result.success) {
      setStoreName(result.storeName ?? "");
      setStatus("success");
    } else {
      setError(result.error || FALLBACK_ERROR);
      setStatus("error");
    }
  }, [connectWithToken, isVerifying]);

  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void submit();
      return;
    }
    if (event.key === "Backspace") {
      event.preventDefault();
      const current = slotsRef.current;
      if (current[index] === "") {
        if (index > 0) focusSlot(index - 1);
        return;
      }
      applyChange({ slots: current.map((s, i) => (i === index ? "" : s)), focus: null });
      return;
    }
    if (event.key.length !== 1 || event.ctrlKey || event.metaKey || event.altKey) return;
    event.preventDefault();
    applyChange(typeIntoSlot(slotsRef.current, index, event.key));
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const change = pasteIntoSlots(slotsRef.current, event.clipboardData.getData("text"));
    setSlots(change.slots);
    slotsRef.current = change.slots;
    focusSlot(change.focus);
  };

  const retry = () => {
    const cleared = emptySlots();
    setSlots(cleared);
    slotsRef.current = cleared;
    setStatus("idle");
    setError("");
    focusSlot(0);
  };

  const verifying = status === "verifying" || isVerifying;
  const canSubmit = isComplete(slots) && !verifying;

  const pressKey = (key: string) => applyChange(keypadPress(slotsRef.current, key));

  return {
    slots,
    status,
    error,
    storeName,
    inputs,
    verifying,
    canSubmit,
    onKeyDown,
    onPaste,
    pressKey,
    submit,
    retry,
  };
}
