import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
} from "react";
import { useLanguage } from "../i18n/LanguageProvider";
import { useStoreConnection } from "../storeConnection/StoreConnectionProvider";
import {
  CODE_PREFIX,
  DELETE_KEY,
  connectionCodeKeypadRows,
  emptySlots,
  isComplete,
  keypadPress,
  pasteIntoSlots,
  typeIntoSlot,
  type SlotChange,
} from "./connectionCode";
import { Spinner } from "./Spinner";

type Status = "idle" | "verifying" | "success" | "error";

const FALLBACK_ERROR = "토큰 검증 실패";

export function StoreConnectionScreen() {
  const { t } = useLanguage();
  const text = t.tokenInput;
  const { connectWithToken, isVerifying, requiresReconnect } = useStoreConnection();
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

  return (
    <div
      style={{
        position: "fixed",
        inset: 0,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 24,
        background:
          "radial-gradient(circle at 50% 30%, rgba(96,165,250,0.35), transparent 55%), linear-gradient(135deg, #1e3a5f 0%, #2563eb 40%, #0f172a 100%)",
      }}
    >
      <div
        aria-hidden="true"
        style={{
          width: 100,
          height: 100,
          borderRadius: "50%",
          background: "#2563eb",
          border: "4px solid rgba(255,255,255,0.35)",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        <svg width="60" height="60" viewBox="0 0 60 60">
          <polygon points="30,2 58,30 30,58 2,30" fill="#fff" />
          <polygon points="30,16 44,30 30,44 16,30" fill="#fff" opacity="0.5" />
        </svg>
      </div>
      <div
        style={{
          fontSize: 48,
          fontWeight: 900,
          color: "#fff",
          fontStyle: "italic",
          textTransform: "uppercase",
        }}
      >
        Pernavik
      </div>
      <div
        style={{
          width: 560,
          background: "rgba(255,255,255,0.95)",
          backdropFilter: "blur(20px)",
          borderRadius: 24,
          padding: "36px 40px",
          boxSizing: "border-box",
          textAlign: "center",
        }}
      >
        {status === "success" ? (
          <div role="status">
            <svg width="64" height="64" viewBox="0 0 64 64" aria-hidden="true">
              <circle cx="32" cy="32" r="30" fill="#10b981" />
              <polyline
                points="18,33 28,43 46,23"
                fill="none"
                stroke="#fff"
                strokeWidth="6"
                strokeLinecap="round"
              />
            </svg>
            <h1 style={{ color: "#10b981", fontSize: 30, margin: "16px 0 8px" }}>
              {text.successTitle}
            </h1>
            <p style={{ fontSize: 22, fontWeight: 700, margin: "0 0 8px" }}>{storeName}</p>
            <p style={{ color: "#475569", margin: 0 }}>{text.successDesc}</p>
          </div>
        ) : (
          <>
            <h1 style={{ fontSize: 32, margin: "0 0 8px", color: "#0f172a" }}>{text.title}</h1>
            <p style={{ color: "#475569", margin: "0 0 16px" }}>{text.subtitle}</p>
            {requiresReconnect && (
              <p
                style={{
                  background: "#fff7ed",
                  color: "#c2410c",
                  borderRadius: 12,
                  padding: "10px 14px",
                  margin: "0 0 16px",
                }}
              >
                {text.reconnectNotice}
              </p>
            )}
            <div
              style={{
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
                gap: 8,
                marginBottom: 20,
              }}
            >
              <span
                style={{ color: "#2563eb", fontFamily: "monospace", fontSize: 28, fontWeight: 700 }}
              >
                {CODE_PREFIX}
              </span>
              <span style={{ fontSize: 28, color: "#64748b" }}>-</span>
              {slots.map((ch, i) => (
                <input
                  key={i}
                  ref={(el) => {
                    inputs.current[i] = el;
                  }}
                  aria-label={`code ${i + 1}`}
                  data-slot={i}
                  value={ch}
                  readOnly
                  inputMode="none"
                  maxLength={1}
                  autoComplete="off"
                  autoCorrect="off"
                  autoCapitalize="characters"
                  spellCheck={false}
                  onKeyDown={onKeyDown(i)}
                  onPaste={onPaste}
                  style={{
                    width: 56,
                    height: 64,
                    borderRadius: 12,
                    border: `2px solid ${status === "error" ? "#ef4444" : ch !== "" ? "#2563eb" : "#cbd5e1"}`,
                    fontSize: 28,
                    fontWeight: 700,
                    fontFamily: "monospace",
                    textAlign: "center",
                    boxSizing: "border-box",
                    outline: "none",
                    caretColor: "transparent",
                  }}
                />
              ))}
            </div>
            <div
              style={{
                display: "grid",
                gridTemplateColumns: "repeat(5, 56px)",
                gap: 6,
                maxWidth: 360,
                margin: "0 auto 16px",
                justifyContent: "center",
              }}
            >
              {connectionCodeKeypadRows.flat().map((key, i) =>
                key === "" ? (
                  <span key={i} />
                ) : (
                  <button
                    key={i}
                    type="button"
                    disabled={verifying}
                    onClick={() => applyChange(keypadPress(slotsRef.current, key))}
                    aria-label={key === DELETE_KEY ? "delete" : key}
                    style={{
                      width: 56,
                      height: 48,
                      borderRadius: 10,
                      border: "none",
                      fontSize: 20,
                      fontWeight: 700,
                      background: key === DELETE_KEY ? "#fee2e2" : "#f1f5f9",
                      color: key === DELETE_KEY ? "#dc2626" : "#0f172a",
                    }}
                  >
                    {key}
                  </button>
                ),
              )}
            </div>
            {status === "error" && (
              <p
                role="alert"
                style={{
                  color: "#dc2626",
                  display: "flex",
                  alignItems: "center",
                  gap: 8,
                  justifyContent: "center",
                }}
              >
                <span
                  aria-hidden="true"
                  style={{
                    width: 22,
                    height: 22,
                    borderRadius: "50%",
                    background: "#dc2626",
                    color: "#fff",
                    display: "inline-flex",
                    alignItems: "center",
                    justifyContent: "center",
                    fontWeight: 900,
                  }}
                >
                  !
                </span>
                {error}
              </p>
            )}
            <div style={{ display: "flex", gap: 12, justifyContent: "center", marginBottom: 12 }}>
              <button
                type="button"
                disabled={!canSubmit}
                onClick={() => void submit()}
                style={{
                  minWidth: 200,
                  height: 56,
                  borderRadius: 14,
                  border: "none",
                  background: "#2563eb",
                  color: "#fff",
                  fontSize: 20,
                  fontWeight: 800,
                  opacity: canSubmit ? 1 : 0.5,
                }}
              >
                {verifying ? (
                  <>
                    <Spinner /> {text.verifying}
                  </>
                ) : (
                  text.connect
                )}
              </button>
              {status === "error" && (
                <button
                  type="button"
                  onClick={retry}
                  style={{
                    minWidth: 140,
                    height: 56,
                    borderRadius: 14,
                    border: "2px solid #cbd5e1",
                    background: "#fff",
                    fontSize: 18,
                  }}
                >
                  {text.retry}
                </button>
              )}
            </div>
            <p style={{ color: "#64748b", fontSize: 14, margin: 0 }}>{text.help}</p>
          </>
        )}
      </div>
    </div>
  );
}
