import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LanguageProvider, useLanguage } from "./LanguageProvider";

describe("language provider", () => {
  afterEach(() => cleanup());

  it("starts in Korean, switches every text at once and resets to Korean", () => {
    let ctx!: ReturnType<typeof useLanguage>;
    const Probe = () => {
      ctx = useLanguage();
      return (
        <p>
          {ctx.t.layout.back} {ctx.t.menu.currency(4500)}
        </p>
      );
    };
    render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    expect(screen.getByText("← 뒤로 4,500원")).toBeTruthy();
    act(() => ctx.setLang("en"));
    expect(screen.getByText("← Back ₩4,500")).toBeTruthy();
    act(() => ctx.resetLang());
    expect(ctx.lang).toBe("ko");
  });

  it("answers Korean with do-nothing setters outside a provider", () => {
    let ctx!: ReturnType<typeof useLanguage>;
    const Probe = () => ((ctx = useLanguage()), null);
    render(<Probe />);
    act(() => ctx.setLang("ja"));
    expect(ctx.lang).toBe("ko");
    expect(ctx.t.tokenInput.title).toBe("매장 연결");
  });
});
