// The simple-pay dialog's fixed texts: they also go to the checkout and into
// evidence records, so they are the same in every language.

export const SIMPLE_PAY_TEXTS = {
  uncertain:
    "간편결제 처리 결과를 확인하지 못했습니다. 오류는 로그에 기록했습니다. 취소를 눌러 다른 결제수단을 선택해 주세요.",
  blocked: "결제 결과를 확인하지 못해 주문을 접수하지 않았습니다. 메뉴 화면으로 돌아갑니다.",
  notCurrent:
    "결제 세션이 종료되어 승인 요청을 시작하지 않았습니다. 처음 화면에서 다시 진행해 주세요.",
  detached:
    "결제 세션이 종료되어 단말 응답을 이 주문에 반영하지 않았습니다. 응답은 본사 확인 기록에 남았습니다.",
  moduleNotPrepared: "결제 모듈을 준비하지 못했습니다. 단말 상태를 확인한 뒤 다시 시도해 주세요.",
  preparationTimeout: "결제 준비 시간이 초과되어 주문을 접수하지 않았습니다.",
  processingTimeout: "결제 처리 시간이 초과되어 본사 확인으로 넘깁니다.",
  previousSaleUnchecked:
    "이전 결제의 결과를 단말에서 확인하지 못해 결제를 시작하지 않았습니다. 잠시 후 다시 시도해 주세요.",
  outsideShell: "단말 통신 환경이 아닙니다. 키오스크 본체에서 결제해 주세요.",
} as const;

export const SIMPLE_PAY_SUCCESS_DELAY_MS = 1_500;
