import { useEffect, type RefObject } from "react";

export interface CodeFieldProps {
  fieldRef: RefObject<HTMLInputElement | null>;
  value: string;
  /** What the field holds after typing, already in the field's form (upper-cased, digits only, ...). */
  onChange: (value: string) => void;
  onEnter: () => void;
  placeholder: string;
  disabled?: boolean;
  size: number;
  testId?: string;
}

/**
 * A code field without an on-screen keyboard: a keyboard-wedge scanner types
 * into it, and Enter submits.
 */
export function CodeField({
  fieldRef,
  value,
  onChange,
  onEnter,
  placeholder,
  disabled,
  size,
  testId,
}: CodeFieldProps) {
  return (
    <input
      ref={fieldRef}
      type="text"
      inputMode="none"
      autoComplete="off"
      spellCheck={false}
      data-testid={testId}
      value={value}
      placeholder={placeholder}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          onEnter();
        }
      }}
      style={{
        width: "100%",
        boxSizing: "border-box",
        marginTop: 16,
        padding: "18px 20px",
        borderRadius: 14,
        border: "2px solid #cbd5e1",
        fontSize: size,
        fontWeight: 800,
        letterSpacing: 2,
        textAlign: "center",
      }}
    />
  );
}

/** Focuses the field `delayMs` after the dialog opens. */
export function useFocusOnOpen(
  fieldRef: RefObject<HTMLInputElement | null>,
  open: boolean,
  delayMs = 50,
): void {
  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => fieldRef.current?.focus(), delayMs);
    return () => clearTimeout(timer);
  }, [fieldRef, open, delayMs]);
}
