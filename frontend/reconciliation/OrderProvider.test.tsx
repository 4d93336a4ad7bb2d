import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { normalizePagerNumber, OrderProvider, useKioskOrder } from "./OrderProvider";

describe("normalizePagerNumber", () => {
  it.each([
    ["007", "7"],
    [" 42 ", "42"],
    ["999", "999"],
    ["0", null],
    ["1000", null],
    ["1a", null],
    [7, null],
  ])("%p → %p", (value, expected) => {
    expect(normalizePagerNumber(value)).toBe(expected);
  });
});

describe("OrderProvider", () => {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <OrderProvider>{children}</OrderProvider>
  );
  it("resets the dining choice together with the pager number", () => {
    const { result } = renderHook(() => useKioskOrder(), { wrapper });
    act(() => {
      result.current.setDiningOption("takeout");
      result.current.setPagerNumber("012");
    });
    expect(result.current).toMatchObject({ diningOption: "takeout", pagerNumber: "12" });
    act(() => result.current.resetDiningOption());
    expect(result.current).toMatchObject({ diningOption: null, pagerNumber: null });
  });
  it("refuses use outside the provider", () => {
    expect(() => renderHook(() => useKioskOrder())).toThrow(
      "useKioskOrder must be used within OrderProvider",
    );
  });
});
