// The employee-number gate of stores that sell only to a partner company's
// employees: the back end confirms the number for this store and kiosk.

import { errorText } from "../../shell/errorText";
import { field, numberField, type Rpc } from "../dialog/backend";

export const EMPLOYEE_NUMBER_MAX_LENGTH = 12;

/** One "●" per character. */
export const maskAsDots = (text: string | null | undefined): string =>
  "●".repeat(text ? [...text].length : 0);

export interface B2BEmployeeAuth {
  employeeId: string;
  employeeNo: string;
  employeeName: string;
  companyId: string;
  companyName: string;
  discountMode: string;
  discountValue: number | null;
  hasStorePolicy: boolean;
}

export const B2B_TEXTS = {
  emptyIdentifier: "사번을 입력해 주세요.",
  rpcFailed: "B2B 결제 RPC 호출에 실패했습니다.",
  failed: "B2B 결제 처리에 실패했습니다.",
  noStore: "연결된 매장 정보가 없습니다.",
} as const;

const asText = (v: unknown): string => (v === null || v === undefined ? "" : String(v));

export function toB2BEmployeeAuth(data: unknown): B2BEmployeeAuth {
  const mode = field(data, "discount_mode");
  return {
    employeeId: asText(field(data, "employee_id")),
    employeeNo: asText(field(data, "employee_no")),
    employeeName: asText(field(data, "employee_name")),
    companyId: asText(field(data, "company_id")),
    companyName: asText(field(data, "company_name")),
    discountMode: typeof mode === "string" && mode !== "" ? mode : "auth_only",
    discountValue: numberField(data, "discount_value"),
    hasStorePolicy: Boolean(field(data, "has_store_policy")),
  };
}

/** Confirms an employee number; fails with an error text. */
export async function verifyB2BEmployeeAuth(
  rpc: Rpc,
  identifier: string,
  storeId: string | null,
  deviceOrderToken: string | null,
): Promise<B2BEmployeeAuth> {
  const id = identifier.trim();
  if (id === "") throw new Error(B2B_TEXTS.emptyIdentifier);
  const { data, error } = await rpc("verify_b2b_employee_auth", {
    p_identifier: id,
    p_store_id: storeId,
    p_device_order_token: deviceOrderToken,
  });
  if (error) throw new Error(errorText(error, { fallback: B2B_TEXTS.rpcFailed }));
  if (!field(data, "success")) {
    const reason = field(data, "error");
    throw new Error(
      reason === undefined || reason === null || reason === "" ? B2B_TEXTS.failed : String(reason),
    );
  }
  return toB2BEmployeeAuth(data);
}

export interface EmployeeAuthTexts {
  /** The checkout's text for a number that is not admitted, else the table's. */
  notFound: string;
  verifyError: string;
}

const EMPLOYEE_AUTH_ERRORS: ReadonlyArray<[readonly string[], string | null]> = [
  [["B2B_EMPLOYEE_NOT_FOUND", "B2B_EMPLOYEE_INACTIVE"], null],
  [["B2B_COMPANY_NOT_FOUND"], "비활성 회사의 사번입니다."],
  [["B2B_STORE_NOT_ALLOWED"], "이 매장에서 사용할 수 없는 사번입니다."],
  [["B2B_STORE_REQUIRED"], "매장 정보가 없습니다."],
  [["B2B_DEVICE_PROOF_REQUIRED"], "키오스크 매장 연결을 다시 확인해주세요."],
];

/** The customer's text for a failed verification: the first row whose code the error contains. */
export function describeEmployeeAuthError(error: string, texts: EmployeeAuthTexts): string {
  for (const [codes, text] of EMPLOYEE_AUTH_ERRORS) {
    if (codes.some((c) => error.includes(c))) return text ?? texts.notFound;
  }
  return texts.verifyError;
}
