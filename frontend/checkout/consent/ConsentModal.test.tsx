import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogBackend, held } from "../testing/dialogBackend";
import { button, press } from "../testing/dom";
import { ConsentModal } from "./ConsentModal";
import { CONSENT_TERMS, NO_TICKS, answersOf, requiredTicked, toggleAllTicks } from "./consentTerms";
import { standIn } from "../testing/backendClientStandIn";

vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));

let fake: DialogBackend;
const page = (body: string) => ({ id: "p", title: "t", body });
const settle = () => act(async () => {});

function mount(props: Partial<Parameters<typeof ConsentModal>[0]> = {}) {
  const onSubmit = vi.fn();
  const onCancel = vi.fn();
  render(
    <ConsentModal
      busy={false}
      errorMessage={null}
      onSubmit={onSubmit}
      onCancel={onCancel}
      {...props}
    />,
  );
  return { onSubmit, onCancel };
}

const tick = (label: string) => fireEvent.click(screen.getByLabelText(label));
const termText = () => screen.queryByTestId("consent-term-text")?.textContent ?? null;

beforeEach(() => {
  fake = new DialogBackend();
  standIn.backend = fake;
});
afterEach(cleanup);

describe("consent terms", () => {
  it("are the service and privacy terms, required, and marketing, optional", () => {
    expect(CONSENT_TERMS.map((t) => [t.key, t.label, t.required, t.slug])).toEqual([
      ["service", "서비스 이용약관", true, "terms-of-service"],
      ["privacy", "개인정보 수집·이용", true, "privacy-policy"],
      ["marketing", "마케팅 정보 수신", false, "marketing-consent"],
    ]);
    const all = toggleAllTicks(NO_TICKS);
    expect(requiredTicked({ ...NO_TICKS, service: true, privacy: true })).toBe(true);
    expect(requiredTicked({ ...all, privacy: false })).toBe(false);
    expect(toggleAllTicks({ ...all, marketing: false })).toEqual(all);
    expect(toggleAllTicks(all)).toEqual(NO_TICKS);
    expect(answersOf(all)).toEqual({
      termsAgreed: true,
      privacyAgreed: true,
      locationAgreed: false,
      marketingAgreed: true,
    });
  });
});

describe("ConsentModal", () => {
  it("submits once the required terms are ticked, with marketing as ticked", () => {
    const { onSubmit, onCancel } = mount();
    const submit = button("동의하고 적립");
    expect(submit.disabled).toBe(true);
    tick("전체 동의");
    tick("마케팅 정보 수신");
    expect(submit.disabled).toBe(false);
    tick("개인정보 수집·이용");
    expect(submit.disabled).toBe(true);
    tick("개인정보 수집·이용");
    fireEvent.click(submit);
    expect(onSubmit).toHaveBeenCalledWith({
      termsAgreed: true,
      privacyAgreed: true,
      locationAgreed: false,
      marketingAgreed: false,
    });
    press("취소");
    press("닫기");
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it("while busy nothing toggles and the submit button says it registers", () => {
    mount({ busy: true, errorMessage: "동의 기록에 실패했습니다." });
    tick("전체 동의");
    expect((screen.getByLabelText("서비스 이용약관") as HTMLInputElement).checked).toBe(false);
    expect(button("등록 중...").disabled).toBe(true);
    expect(screen.getByRole("alert").textContent).toBe("동의 기록에 실패했습니다.");
  });

  it("loads the required texts one after another, and the view button waits for a load that runs", async () => {
    const first = held<unknown>();
    fake.pages["terms-of-service"] = first.promise;
    fake.pages["privacy-policy"] = page("개인정보 본문");
    fake.pages["marketing-consent"] = page("마케팅 본문");
    mount();
    await settle();
    expect(fake.pageReads).toEqual(["terms-of-service"]);
    const [serviceView, privacyView, marketingView] = screen.getAllByRole("button", {
      name: "보기",
    });

    fireEvent.click(serviceView);
    expect(termText()).toBe("본문 불러오는 중...");
    fireEvent.click(serviceView);
    expect(termText()).toBeNull();
    fireEvent.click(marketingView);
    await settle();
    expect(termText()).toBe("약관 본문이 아직 등록되지 않았습니다.");
    expect(fake.pageReads).toEqual(["terms-of-service"]);

    first.release(page("서비스 본문"));
    await settle();
    expect(fake.pageReads).toEqual(["terms-of-service", "privacy-policy"]);
    fireEvent.click(privacyView);
    expect(termText()).toBe("개인정보 본문");
  });

  it("a page that is missing or cannot be read shows that no text exists yet", async () => {
    // Read lazily, so the failure is never an unhandled rejection.
    fake.pages["terms-of-service"] = {
      then: (_ok: unknown, fail: (e: unknown) => void) => fail(new Error("offline")),
    } as never;
    fake.pages["privacy-policy"] = page("   ");
    mount();
    await settle();
    for (const view of screen.getAllByRole("button", { name: "보기" }).slice(0, 2)) {
      fireEvent.click(view);
      expect(termText()).toBe("약관 본문이 아직 등록되지 않았습니다.");
    }
  });
});
