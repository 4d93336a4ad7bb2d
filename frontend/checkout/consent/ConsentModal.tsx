import { useEffect, useRef, useState } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { ActionButton, ActionRow, CloseButton, DialogFrame, ErrorBox } from "../dialog/DialogFrame";
import {
  CONSENT_TERMS,
  NO_TICKS,
  allTicked,
  answersOf,
  requiredTicked,
  toggleAllTicks,
  toggleTick,
  type ConsentAnswers,
  type ConsentKey,
  type ConsentTerm,
  type ConsentTicks,
} from "./consentTerms";
import { fetchContentPage } from "./contentPages";

export interface ConsentModalProps {
  busy: boolean;
  errorMessage: string | null;
  onSubmit: (answers: ConsentAnswers) => void;
  onCancel: () => void;
}

/** Loaded texts by term; null when the term has no text yet. */
type Bodies = Partial<Record<ConsentKey, string | null>>;

function bodyOf(page: { body: string } | null): string | null {
  return page && page.body.trim() !== "" ? page.body : null;
}

/**
 * The terms a new member agrees to before the first stamps. Rendered only
 * while open: closing drops the ticks and the loaded texts.
 */
export function ConsentModal({ busy, errorMessage, onSubmit, onCancel }: ConsentModalProps) {
  const { scaled } = useAccessibility();
  const [ticks, setTicks] = useState<ConsentTicks>(NO_TICKS);
  const [bodies, setBodies] = useState<Bodies>({});
  const [openKey, setOpenKey] = useState<ConsentKey | null>(null);
  const [loadingKey, setLoadingKey] = useState<ConsentKey | null>(null);
  const loading = useRef(false);
  const mounted = useRef(true);

  const load = async (term: ConsentTerm) => {
    loading.current = true;
    setLoadingKey(term.key);
    const body = bodyOf(await fetchContentPage(term.slug));
    loading.current = false;
    if (!mounted.current) return;
    setLoadingKey(null);
    // A text the view button loaded in the meantime stays.
    setBodies((b) => (term.key in b ? b : { ...b, [term.key]: body }));
  };

  useEffect(() => {
    mounted.current = true;
    void (async () => {
      for (const term of CONSENT_TERMS.filter((t) => t.required)) {
        if (!mounted.current) return;
        await load(term);
      }
    })();
    return () => {
      mounted.current = false;
    };
    // The required texts are loaded once per opening.
  }, []);

  const view = (term: ConsentTerm) => {
    if (openKey === term.key) {
      setOpenKey(null);
      return;
    }
    setOpenKey(term.key);
    if (!(term.key in bodies) && !loading.current) void load(term);
  };

  const everything = allTicked(ticks);
  const canSubmit = requiredTicked(ticks) && !busy;

  return (
    <DialogFrame labelledBy="consent-title" width={960} maxWidth="96%" layer={320} testId="consent">
      <CloseButton onClick={onCancel} />
      <div style={{ textAlign: "center", fontSize: scaled(48) }}>📋</div>
      <h2 id="consent-title" style={{ textAlign: "center", fontSize: scaled(30), margin: "8px 0" }}>
        약관 동의가 필요해요
      </h2>
      <p
        style={{ textAlign: "center", fontSize: scaled(18), color: "#475569", margin: "0 0 20px" }}
      >
        처음 등록되는 번호입니다. 회원 가입 및 스탬프 적립을 위해 아래 약관에 동의해 주세요.
      </p>
      <TickRow
        label="전체 동의"
        checked={everything}
        disabled={busy}
        onToggle={() => {
          if (!busy) setTicks(toggleAllTicks);
        }}
        size={scaled(22)}
        strong
      />
      {CONSENT_TERMS.map((term) => (
        <div key={term.key} style={{ borderTop: "1px solid #e2e8f0" }}>
          <TickRow
            label={term.label}
            badge={term.required ? "필수" : "선택"}
            checked={ticks[term.key]}
            disabled={busy}
            onToggle={() => {
              if (!busy) setTicks((t) => toggleTick(t, term.key));
            }}
            onView={() => view(term)}
            viewOpen={openKey === term.key}
            size={scaled(20)}
          />
          {openKey === term.key && (
            <TermText
              loading={loadingKey === term.key}
              body={bodies[term.key] ?? null}
              size={scaled(16)}
            />
          )}
        </div>
      ))}
      <ErrorBox message={errorMessage} size={scaled(18)} />
      <ActionRow>
        <ActionButton tone="secondary" onClick={onCancel} size={scaled(22)}>
          취소
        </ActionButton>
        <ActionButton
          tone="primary"
          disabled={!canSubmit}
          onClick={() => onSubmit(answersOf(ticks))}
          size={scaled(22)}
        >
          {busy ? "등록 중..." : "동의하고 적립"}
        </ActionButton>
      </ActionRow>
    </DialogFrame>
  );
}

function TickRow({
  label,
  badge,
  checked,
  disabled,
  onToggle,
  onView,
  viewOpen,
  size,
  strong,
}: {
  label: string;
  badge?: string;
  checked: boolean;
  disabled: boolean;
  onToggle: () => void;
  onView?: () => void;
  viewOpen?: boolean;
  size: number;
  strong?: boolean;
}) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12, padding: "14px 4px" }}>
      <label style={{ display: "flex", alignItems: "center", gap: 12, flex: 1, fontSize: size }}>
        <input
          type="checkbox"
          aria-label={label}
          checked={checked}
          disabled={disabled}
          onChange={onToggle}
          style={{ width: 32, height: 32 }}
        />
        {badge && (
          <span
            style={{
              fontSize: size * 0.7,
              fontWeight: 800,
              padding: "2px 8px",
              borderRadius: 8,
              background: badge === "필수" ? "#dbeafe" : "#f1f5f9",
              color: badge === "필수" ? "#1d4ed8" : "#64748b",
            }}
          >
            {badge}
          </span>
        )}
        <span style={{ fontWeight: strong ? 900 : 700 }}>{label}</span>
      </label>
      {onView && (
        <button
          type="button"
          onClick={onView}
          style={{
            padding: "8px 16px",
            borderRadius: 10,
            border: "1px solid #cbd5e1",
            background: "#fff",
            fontSize: size * 0.8,
          }}
        >
          {viewOpen ? "닫기" : "보기"}
        </button>
      )}
    </div>
  );
}

function TermText({
  loading,
  body,
  size,
}: {
  loading: boolean;
  body: string | null;
  size: number;
}) {
  const text = loading ? "본문 불러오는 중..." : (body ?? "약관 본문이 아직 등록되지 않았습니다.");
  return (
    <div
      data-testid="consent-term-text"
      style={{
        maxHeight: 240,
        overflowY: "auto",
        margin: "0 4px 14px",
        padding: 14,
        borderRadius: 12,
        background: "#f8fafc",
        color: "#334155",
        fontSize: size,
        whiteSpace: "pre-line",
      }}
    >
      {text}
    </div>
  );
}
