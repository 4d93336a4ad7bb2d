import { describe, expect, it, vi } from "vitest";
import { applyKeypadKey } from "../shared/keypad";
import { broadcastPagerSkipped, PAGER_MESSAGES, parsePagerNumber, savePagerNumber } from "./pager";

describe("pager number", () => {
  it.each([
    ["7", 7],
    ["0007", 7],
    ["9999", 9999],
    ["0", null],
    ["0000", null],
    ["", null],
    ["10000", null],
    ["1a", null],
  ])("%s → %s", (text, n) => {
    expect(parsePagerNumber(text)).toBe(n);
  });

  it("takes at most four digits and the edit keys", () => {
    let t = "";
    for (const k of ["1", "2", "3", "4", "5"]) t = applyKeypadKey(t, k, 4);
    expect(t).toBe("1234");
    expect(applyKeypadKey(t, "⌫", 4)).toBe("123");
    expect(applyKeypadKey(t, "Backspace", 4)).toBe("123");
    expect(applyKeypadKey(t, "Escape", 4)).toBe("");
    expect(applyKeypadKey("12", "x", 4)).toBe("12");
  });
});

const ORDER = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

describe("savePagerNumber", () => {
  const rpcAnswering = (data: unknown, error: unknown = null) =>
    vi.fn(async () => ({ data, error: error as never }));
  it("accepts only an answer that echoes the number", async () => {
    const ok = rpcAnswering({ success: true, pager_number: 7, table_number: "7" });
    await expect(savePagerNumber(ok, "s", ORDER, "t", "0007")).resolves.toBe(7);
    expect(ok).toHaveBeenCalledWith("terminal_set_pager_number", {
      p_store_id: "s",
      p_order_id: ORDER,
      p_pager_number: 7,
      p_device_order_token: "t",
    });
    for (const data of [
      { success: true, pager_number: 7, table_number: "07" },
      { pager_number: 7, table_number: "7" },
    ])
      await expect(savePagerNumber(rpcAnswering(data), "s", ORDER, "t", "7")).rejects.toThrow(
        PAGER_MESSAGES.notEchoed,
      );
    await expect(
      savePagerNumber(rpcAnswering(null, { message: "x" }), "s", ORDER, "t", "7"),
    ).rejects.toThrow(PAGER_MESSAGES.notEchoed);
  });
  it("needs the order's ids and a valid number before it calls anything", async () => {
    const rpc = rpcAnswering({});
    await expect(savePagerNumber(rpc, "s", "offline-abc", "t", "7")).rejects.toThrow(
      PAGER_MESSAGES.noOrder,
    );
    await expect(savePagerNumber(rpc, "s", ORDER, "t", "0")).rejects.toThrow(
      PAGER_MESSAGES.invalidNumber,
    );
    expect(rpc).not.toHaveBeenCalled();
  });
});

describe("broadcastPagerSkipped", () => {
  it("posts one REST broadcast and swallows failures", async () => {
    const f = vi.fn(async () => {
      throw new Error("offline");
    });
    broadcastPagerSkipped({ url: "http://127.0.0.1:1/", key: "k" }, "store", "order", f as never);
    expect(f).toHaveBeenCalledTimes(1);
    const [url, init] = f.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:1/realtime/v1/api/broadcast");
    expect(JSON.parse(init.body as string)).toEqual({
      messages: [
        {
          topic: "store:store:bus",
          event: "pager-input-completed",
          payload: { storeId: "store", orderId: "order", skipped: true },
          private: false,
        },
      ],
    });
    broadcastPagerSkipped({ url: "u", key: "k" }, "store", null, f as never);
    expect(f).toHaveBeenCalledTimes(1);
  });
});
