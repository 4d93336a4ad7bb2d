import type { RootOptions } from "react-dom/client";

/**
 * How the page's root reports render errors. A failure that a recovery boundary
 * caught is logged by that boundary. When React drew the page again by itself (a
 * failure in a background render, drawn again at once), the failure is logged and
 * not raised to the window as well: it has been dealt with.
 */
export const ROOT_ERROR_OPTIONS: Pick<RootOptions, "onCaughtError" | "onRecoverableError"> = {
  onCaughtError: () => undefined,
  onRecoverableError: (error, info) =>
    console.warn("[react] recovered from a render error:", error, info.componentStack),
};
