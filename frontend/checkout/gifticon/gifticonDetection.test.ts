import { describe, expect, it, vi } from "vitest";
import type { BackendClient } from "../../shell/backendClient";
import { detectGifticonCode, DETECTION_TEXTS, gifticonDetector } from "./gifticonDetection";

const DEVICE = {
  storeId: "6cebf258-e375-44b1-9b23-24cdb796384b",
  deviceOrderToken: "ab".repeat(32),
};

function client(answer: () => Promise<unknown>) {
  const invoke = vi.fn(answer);
  return { client: { functions: { invoke } } as unknown as BackendClient, invoke };
}
const vendor = (ResultCode?: string) => async () => ({
  data: { ok: false, vendor: { ResultCode } },
  error: null,
});

describe("voucher detection of a scanned code", () => {
  it.each<[string, string, () => Promise<unknown>, unknown]>([
    ["a payment barcode", "281006020912345678", vendor("0000"), { kind: "simple-pay" }],
    ["an unknown voucher-like code", "751234567890", vendor("8001"), { kind: "simple-pay" }],
    ["a malformed voucher-like code", "851234567890", vendor("8002"), { kind: "simple-pay" }],
    ["a voucher", "7512-3456-7890", vendor("0000"), { kind: "voucher", code: "751234567890" }],
    [
      "an expired voucher",
      "8012345678901234",
      vendor("8003"),
      { kind: "voucher", code: "8012345678901234" },
    ],
    [
      "no result code",
      "751234567890",
      vendor(undefined),
      { kind: "stop", message: DETECTION_TEXTS.noResultCode },
    ],
    [
      "a failed call",
      "751234567890",
      async () => ({ data: null, error: new Error("502") }),
      { kind: "stop", message: DETECTION_TEXTS.failed },
    ],
    [
      "an empty answer",
      "751234567890",
      async () => ({ data: null, error: null }),
      { kind: "stop", message: DETECTION_TEXTS.failed },
    ],
    [
      "a thrown call",
      "751234567890",
      async () => Promise.reject(new Error("offline")),
      { kind: "stop", message: DETECTION_TEXTS.thrown },
    ],
  ])("%s", async (_name, code, answer, want) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { client: c, invoke } = client(answer);
    expect(await detectGifticonCode(c, code, DEVICE)).toEqual(want);
    expect(invoke).toHaveBeenCalledTimes(code.startsWith("28") ? 0 : 1);
  });

  it("stops without a store credential and passes everything on without a back end", async () => {
    const { client: c, invoke } = client(vendor("0000"));
    expect(
      await detectGifticonCode(c, "751234567890", {
        storeId: DEVICE.storeId,
        deviceOrderToken: null,
      }),
    ).toEqual({
      kind: "stop",
      message: DETECTION_TEXTS.noDevice,
    });
    expect(await detectGifticonCode(null, "751234567890", DEVICE)).toEqual({ kind: "simple-pay" });
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe("the checkout's take-over of a scanned code", () => {
  it.each<[string, () => Promise<unknown>, boolean, string[]]>([
    [
      "a voucher opens the voucher dialog",
      vendor("0000"),
      true,
      ["end", "close", "open:751234567890"],
    ],
    ["a code the broker does not know is paid", vendor("8001"), false, []],
    [
      "a failed look-up stops the payment",
      async () => ({ data: null, error: new Error("x") }),
      true,
      ["end", "close", `show:${DETECTION_TEXTS.failed}`],
    ],
  ])("%s", async (_name, answer, taken, actions) => {
    const done: string[] = [];
    const detect = gifticonDetector({
      client: () => client(answer).client,
      device: () => DEVICE,
      endDispatch: () => done.push("end"),
      closeSimplePay: () => done.push("close"),
      showMessage: (t) => done.push(`show:${t}`),
      openGifticon: (c) => done.push(`open:${c}`),
    });
    expect(await detect("751234567890")).toBe(taken);
    expect(done).toEqual(actions);
  });
});
