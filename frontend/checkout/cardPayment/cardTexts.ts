// The card dialog's own sentences (the headings come from the language table).

import type { PaymentResponse } from "../../shell/commands";

export const CARD_TEXTS = {
  blocked: "결제 결과를 확인하지 못해 주문을 접수하지 않았습니다. 메뉴 화면으로 돌아갑니다.",
  moduleNotReady: "결제 모듈이 준비되지 않았습니다. 직원을 호출하거나 잠시 후 다시 시도해 주세요.",
  preparationTimeout: "결제 준비 시간이 초과되어 주문을 접수하지 않았습니다.",
  processingTimeout: "결제 처리 시간이 초과되어 본사 확인으로 넘깁니다.",
  dispatchExpired:
    "결제 시간이 만료되어 승인 요청을 시작하지 않았습니다. 메뉴 화면으로 돌아갑니다.",
  purchaseRecordFailed: "결제 복구 기록을 저장하지 못해 승인 요청을 시작하지 않았습니다.",
  previousSaleUnchecked:
    "이전 결제의 결과를 단말에서 확인하지 못해 승인 요청을 시작하지 않았습니다. 잠시 후 다시 시도해 주세요.",
  preparing: "결제 모듈을 준비하고 있습니다.",
  pleaseWait: "잠시만 기다려 주세요.",
  outsideShell:
    "단말 통신 환경이 아닙니다. 카드 결제는 매장에 설치된 키오스크 본체에서 진행해 주세요.",
} as const;

const READINESS_ERRORS: readonly (readonly [readonly string[], string])[] = [
  [
    ["EASYCARD_TIMEOUT", "timed out"],
    "단말 응답 시간이 초과되었습니다. 카드 리더기 전원/케이블과 KICC 모듈 상태를 확인한 뒤 다시 시도해 주세요.",
  ],
  [
    ["EASYCARD_NOT_RUNNING"],
    "EasyCardK가 실행되지 않았습니다. 결제 모듈을 실행한 뒤 다시 시도해 주세요.",
  ],
  [
    ["EASYCARD_HTTP_STATUS", "EASYCARD_HTTP_ERROR"],
    "결제 모듈 통신 오류가 발생했습니다. KICC 모듈을 재시작한 뒤 다시 시도해 주세요.",
  ],
];

export function readinessErrorText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  for (const [needles, shown] of READINESS_ERRORS)
    if (needles.some((n) => text.includes(n))) return shown;
  return "결제 처리 중 오류가 발생했습니다. 다시 시도해 주세요.";
}

export function moduleNotReadyText(summary: string): string {
  return `${summary}\n${CARD_TEXTS.moduleNotReady}`;
}

/** A definite decline: "[code] message", or "결제 실패" without a message. */
export function declineText(answer: Pick<PaymentResponse, "error_code" | "message">): string {
  const code = answer.error_code?.trim();
  return `${code ? `[${code}] ` : ""}${answer.message || "결제 실패"}`;
}
