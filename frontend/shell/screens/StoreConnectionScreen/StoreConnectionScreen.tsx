import { useLanguage } from "../../i18n/LanguageProvider";
import { useStoreConnection } from "../../storeConnection/StoreConnectionProvider";
import { Spinner } from "../Spinner";
import {
  CodeKeypad,
  CodeSlots,
  ConnectError,
  ConnectedNotice,
  ConnectionBrand,
} from "./ConnectionParts";
import { useCodeEntry } from "./useCodeEntry";

export function StoreConnectionScreen() {
  const { t } = useLanguage();
  const text = t.tokenInput;
  const { connectWithToken, isVerifying, requiresReconnect } = useStoreConnection();
  const entry = useCodeEntry(connectWithToken, isVerifying);
  const { status, verifying, canSubmit } = entry;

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
      <ConnectionBrand />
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
          <ConnectedNotice storeName={entry.storeName} text={text} />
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
            <CodeSlots
              slots={entry.slots}
              failed={status === "error"}
              inputs={entry.inputs}
              onKeyDown={entry.onKeyDown}
              onPaste={entry.onPaste}
            />
            <CodeKeypad disabled={verifying} onKey={entry.pressKey} />
            {status === "error" && <ConnectError error={entry.error} />}
            <div style={{ display: "flex", gap: 12, justifyContent: "center", marginBottom: 12 }}>
              <button
                type="button"
                disabled={!canSubmit}
                onClick={() => void entry.submit()}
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
                  onClick={entry.retry}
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
