import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { KioskMenuItem } from "../menuRecords";
import { kioskGroup, kioskItem } from "../testing/menuFixtures";
import { CartStore } from "../cartStore";
import { renderKiosk } from "../../shell/testing/renderKiosk";
import { OptionModal } from "./OptionModal";
import { PAGED_MENU_MODE_KEY } from "../../shared/menuDisplayModes";

const group = kioskGroup;

const latte: KioskMenuItem = kioskItem([
  group("temp", "온도", [
    ["ice", "ICED", 0],
    ["hot", "HOT", 0],
  ]),
  group("hs", "사이즈-Hot", [
    ["hr", "Tall", 0],
    ["hl", "Grande", 500],
  ]),
  group("is", "사이즈-Ice", [
    ["ir", "Tall", 0],
    ["il", "Grande", 500],
  ]),
  group("shot", "샷 추가", [["s1", "1샷 추가", 500]], { required: false }),
]);

function renderModal(menu: KioskMenuItem, onAdd = vi.fn()) {
  renderKiosk(<OptionModal menu={menu} onClose={() => undefined} onAddToCart={onAdd} />);
  return onAdd;
}

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("OptionModal", () => {
  it("opens iced, follows a temperature touch and adds the priced line", () => {
    const onAdd = renderModal(latte);
    expect(screen.getByRole("button", { name: /ICED/ }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: /HOT/ }));
    fireEvent.click(screen.getByRole("button", { name: /Grande/ }));
    fireEvent.click(screen.getByRole("button", { name: "수량 증가" }));
    expect(screen.getByTestId("option-total").textContent).toBe("11,000원");
    fireEvent.click(screen.getByRole("button", { name: "옵션 추가" }));
    fireEvent.click(screen.getByRole("button", { name: /1샷 추가/ }));
    fireEvent.click(screen.getByRole("button", { name: /장바구니/ }));
    expect(onAdd).toHaveBeenCalledTimes(1);
    const line = onAdd.mock.calls[0][0];
    expect(line).toMatchObject({ menuId: "latte", qty: 2, basePrice: 5000, optionPrice: 1000 });
    expect(line.options.map((o: { choiceId: string }) => o.choiceId)).toEqual(["hot", "hl", "s1"]);
  });

  it("refuses a temperature whose required sizes are sold out", () => {
    const soldIced = {
      ...latte,
      optionGroups: [
        latte.optionGroups[0],
        latte.optionGroups[1],
        group("is", "사이즈-Ice", [["ir", "Tall", 0, true]]),
      ],
    };
    renderModal(soldIced);
    expect(screen.getByRole("button", { name: /HOT/ }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: /ICED/ }));
    expect(screen.getByRole("alert").textContent).toBe(
      "선택한 온도의 필수 옵션이 모두 품절되었습니다.",
    );
    expect(screen.getByRole("button", { name: /HOT/ }).getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    { label: "no group at all", groups: [], says: true },
    {
      label: "extra groups only",
      groups: [group("shot", "샷 추가", [["s1", "샷", 500]])],
      says: false,
    },
  ])("says there are no options only when both lists are empty: $label", ({ groups, says }) => {
    renderModal(kioskItem(groups));
    expect(screen.queryByText("선택 가능한 옵션이 없습니다.") !== null).toBe(says);
    expect(screen.queryByRole("button", { name: "옵션 추가" }) !== null).toBe(!says);
  });

  it("shows the cart's refusal of a line in the dialog and raises nothing", () => {
    const cart = new CartStore();
    const raised: unknown[] = [];
    const onError = (e: ErrorEvent) => {
      raised.push(e.error);
      e.preventDefault();
    };
    window.addEventListener("error", onError);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      const refund = kioskItem([group("deal", "할인", [["d", "쿠폰 교환", -6000]])]);
      renderModal(refund, vi.fn(cart.addItem));
      fireEvent.click(screen.getByRole("button", { name: /장바구니 담기/ }));
      expect(screen.getByRole("alert").textContent).toBe(
        "이 메뉴는 지금 담을 수 없습니다. 직원을 호출해 주세요.",
      );
      expect(cart.getSnapshot().items).toEqual([]);
      expect(raised).toEqual([]);
    } finally {
      window.removeEventListener("error", onError);
      vi.restoreAllMocks();
    }
  });

  it("keeps the list from dragging in paged mode", () => {
    localStorage.setItem(PAGED_MENU_MODE_KEY, "1");
    renderModal(latte);
    expect(screen.getByTestId("option-list").style.overflowY).toBe("hidden");
  });
});
