// Quick lookups for the dialogs' tests: the dialogs are button-heavy (keypads),
// where role queries get slow.
import { fireEvent } from "@testing-library/react";
import { vi, type Mock } from "vitest";

/** The button whose text (or label) is exactly `name`; fails when there is none. */
export function button(name: string, root: ParentNode = document): HTMLButtonElement {
  const found = [...root.querySelectorAll("button")].find(
    (b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name,
  );
  if (!found) throw new Error(`no button "${name}"`);
  return found;
}

export const press = (name: string, root?: ParentNode) => fireEvent.click(button(name, root));

/** Every piece of text on the screen, one per text node. */
export function textsOnScreen(): string[] {
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const out: string[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n.textContent ?? "");
  return out.filter((t) => t.trim() !== "");
}

/** A dialog callback the test inspects. */
export type Callback = Mock<(...args: unknown[]) => void>;
export const callback = (): Callback => vi.fn<(...args: unknown[]) => void>();
