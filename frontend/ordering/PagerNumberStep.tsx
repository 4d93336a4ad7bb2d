import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { supabase } from "../shell/backendClient";
import { BACKEND_URL, PUBLISHABLE_KEY } from "../shell/config";
import { useAccessibility } from "../shell/accessibility/AccessibilityProvider";
import { applyKeypadKey, numericKeypadRows } from "../shared/keypad";
import { Keypad } from "../shell/keypad/Keypad";
import { useOnEntry } from "../shared/useOnEntry";
import {
  broadcastPagerSkipped,
  PAGER_MESSAGES,
  PagerSaveError,
  parsePagerNumber,
  savePagerNumber,
} from "./pager";

type Phase = "checking" | "entry";

/**
 * How long the step waits for the store's bell setting. On a network that drops
 * packets the read could last minutes while the customer, who has paid, waits.
 */
export const PAGER_SETTING_READ_LIMIT_MS = 8000;

/** The store's `kiosk_pager_enabled`, or undefined when it could not be read in time. */
async function readPagerSetting(store: string): Promise<unknown> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<undefined>((resolve) => {
    timer = setTimeout(() => {
      controller.abort();
      resolve(undefined);
    }, PAGER_SETTING_READ_LIMIT_MS);
  });
  const read = (async () => {
    const { data, error } = await supabase
      .from("stores")
      .select("kiosk_pager_enabled")
      .eq("id", store)
      .abortSignal(controller.signal)
      .maybeSingle();
    return error || !data ? undefined : (data as Record<string, unknown>).kiosk_pager_enabled;
  })();
  try {
    return await Promise.race([read, limit]);
  } catch {
    return undefined;
  } finally {
    clearTimeout(timer);
  }
}

export interface PagerNumberStepProps {
  storeId: string | null;
  orderId: string | null;
  token: string | null;
  onReady: (pagerNumber: number | null) => void;
}

/**
 * Asks for the bell number when the store uses vibration bells. The customer
 * has paid by now, so the step never traps them: it can always be skipped when
 * the store's setting cannot be read or the order cannot take a number.
 */
export function PagerNumberStep({ storeId, orderId, token, onReady }: PagerNumberStepProps) {
  const { scaled } = useAccessibility();
  const [phase, setPhase] = useState<Phase>("checking");
  const [error, setError] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  // Set once, by the first of a save, a skip or a disabled setting; everything
  // after it (a second tap, a late read, a save behind a skip) is ignored.
  const done = useRef(false);
  const savingRef = useRef(false);
  const open = useRef(true);
  const reads = useRef(0);
  const rootRef = useRef<HTMLDivElement>(null);
  // The parent passes new props on every render of its own (an inline onReady);
  // they are read from here so that no render starts the step over.
  const props = useRef({ storeId, orderId, token, onReady });
  props.current = { storeId, orderId, token, onReady };

  const claim = (): boolean => {
    if (done.current) return false;
    done.current = true;
    return true;
  };

  const check = async () => {
    const mine = ++reads.current;
    setError(null);
    const { storeId: store } = props.current;
    if (!store) {
      setError(PAGER_MESSAGES.noStore);
      return;
    }
    const enabled = await readPagerSetting(store);
    if (!open.current || done.current || mine !== reads.current) return;
    if (typeof enabled !== "boolean") {
      setError(PAGER_MESSAGES.settingUnreadable);
      return;
    }
    if (!enabled) {
      if (claim()) props.current.onReady(null);
      return;
    }
    setPhase("entry");
  };

  // The store's setting is read when the step opens and on each retry, never again.
  useOnEntry(() => {
    open.current = true;
    void check();
    return () => {
      open.current = false;
    };
  });

  useEffect(() => {
    if (phase === "entry") rootRef.current?.focus();
  }, [phase]);

  const save = async () => {
    if (savingRef.current || done.current || parsePagerNumber(text) === null) return;
    savingRef.current = true;
    setSaving(true);
    setError(null);
    const { storeId: store, orderId: order, token: deviceToken } = props.current;
    try {
      const n = await savePagerNumber(
        (name, params) => supabase.rpc(name, params),
        store,
        order,
        deviceToken,
        text,
      );
      if (claim()) props.current.onReady(n);
    } catch (e) {
      if (!done.current) {
        setError(e instanceof PagerSaveError ? e.message : PAGER_MESSAGES.failed);
        setSaveFailed(true);
      }
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const skip = async () => {
    if (savingRef.current || !claim()) return;
    const { storeId: store, orderId: order } = props.current;
    let accessToken: string | null = null;
    try {
      accessToken = (await supabase.auth.getSession()).data.session?.access_token ?? null;
    } catch {
      accessToken = null;
    }
    broadcastPagerSkipped({ url: BACKEND_URL, key: PUBLISHABLE_KEY, accessToken }, store, order);
    props.current.onReady(null);
  };

  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (phase !== "entry" || done.current || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === "Enter") {
      e.preventDefault();
      void save();
      return;
    }
    if (/^[0-9]$/.test(e.key) || ["Backspace", "Delete", "Escape"].includes(e.key)) {
      e.preventDefault();
      if (!savingRef.current) setText((t) => applyKeypadKey(t, e.key, 4));
    }
  };

  const valid = parsePagerNumber(text) !== null;
  const skipButton = (
    <button
      type="button"
      onClick={() => void skip()}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") e.stopPropagation();
      }}
      style={{ ...wide, background: "#f1f5f9", color: "#334155", fontSize: scaled(22) }}
    >
      건너뛰기 (번호 없이 완료)
    </button>
  );

  if (phase === "checking") {
    return (
      <div style={panel}>
        <p style={{ fontSize: scaled(26), fontWeight: 700 }}>{PAGER_MESSAGES.checking}</p>
        {error && (
          <>
            <p role="alert" style={{ color: "#dc2626", fontSize: scaled(20), fontWeight: 700 }}>
              {error}
            </p>
            <button
              type="button"
              onClick={() => void check()}
              style={{ ...wide, background: "#2563eb", color: "#fff", fontSize: scaled(24) }}
            >
              설정 확인 재시도
            </button>
            {skipButton}
          </>
        )}
      </div>
    );
  }

  return (
    <div
      ref={rootRef}
      tabIndex={-1}
      onKeyDown={onKey}
      style={{ ...panel, outline: "none" }}
      data-testid="pager-entry"
    >
      <h2 style={{ fontSize: scaled(36), fontWeight: 900, margin: 0 }}>결제가 완료되었습니다</h2>
      <p style={{ fontSize: scaled(26), fontWeight: 800, margin: "12px 0 4px" }}>
        가져가실 진동벨 번호를 입력해 주세요
      </p>
      <p style={{ fontSize: scaled(18), color: "#64748b", margin: 0 }}>
        진동벨에 적힌 번호(1~9999)를 확인해 주세요.
      </p>
      <div
        data-testid="pager-display"
        style={{ fontSize: scaled(64), fontWeight: 900, margin: "20px 0", minHeight: 80 }}
      >
        {text || "—"}
      </div>
      <Keypad
        rows={numericKeypadRows}
        disabled={saving}
        onKey={(key) => setText((t) => applyKeypadKey(t, key, 4))}
        look={{
          pad: pagerPad,
          key: () => ({ ...pagerKey, fontSize: scaled(32) }),
          text: (key) => (key === "C" ? "지우기" : key),
        }}
      />
      {error && (
        <p role="alert" style={{ color: "#dc2626", fontSize: scaled(20), fontWeight: 700 }}>
          {error}
        </p>
      )}
      <button
        type="button"
        disabled={!valid || saving}
        onClick={() => void save()}
        style={{
          ...wide,
          background: valid && !saving ? "#2563eb" : "#cbd5e1",
          color: "#fff",
          fontSize: scaled(26),
        }}
      >
        {saving ? "번호 저장 중…" : saveFailed ? "번호 저장 재시도" : "번호 확인 · 저장"}
      </button>
      {skipButton}
      <p style={{ fontSize: scaled(16), color: "#64748b" }}>
        번호를 저장하거나 건너뛰면 완료 화면과 출력이 진행됩니다. 다시 결제하지 마세요.
      </p>
    </div>
  );
}

const panel: CSSProperties = {
  width: "min(90%, 760px)",
  margin: "80px auto",
  background: "#fff",
  borderRadius: 28,
  padding: "40px 36px",
  textAlign: "center",
  color: "#1e293b",
  boxShadow: "0 20px 60px rgba(0,0,0,0.15)",
};

const pagerPad: CSSProperties = {
  display: "grid",
  gridTemplateColumns: "repeat(3, 120px)",
  gap: 12,
  justifyContent: "center",
};

const pagerKey: CSSProperties = {
  height: 88,
  borderRadius: 16,
  border: "2px solid #e2e8f0",
  background: "#fff",
  fontWeight: 800,
};

const wide: CSSProperties = {
  display: "block",
  width: "100%",
  marginTop: 16,
  padding: "22px 0",
  borderRadius: 16,
  border: "none",
  fontWeight: 800,
};
