// The page's last line against a screen that throws while it renders: instead of
// a blank page, the kiosk says so, forgets the customer's order and starts again at
// "/" a few seconds later. When "/" itself keeps failing it rests on a plain screen
// with the staff call and tries again once a minute. A payment, pre-flight or
// commit in flight is never cut off: while one runs nothing is reset.

import { Component, type ErrorInfo, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { isCriticalWorkActive, subscribeCriticalWork } from "../criticalWork";
import { RecoveryScreen, type RecoveryPhase } from "./RecoveryScreen";

export const RECOVERY_RETURN_MS = 5_000;
/** A failure of "/" this soon after the last return means starting over does not help. */
export const RECOVERY_REPEAT_WINDOW_MS = 60_000;
export const RECOVERY_RETRY_MS = 60_000;

export interface RenderRecoveryProps {
  /** Names the guarded branch in the log. */
  branch: string;
  /** Forgets the customer's order: the cart and the active order. */
  onReset: () => void;
  /** Offered on the plain screen; without it the screen asks for staff in words only. */
  staffCall?: ReactNode;
  children: ReactNode;
}

interface BoundaryProps extends RenderRecoveryProps {
  path: string;
  goHome: () => void;
  now: () => number;
}

interface BoundaryState {
  failed: boolean;
  phase: RecoveryPhase;
}

class RenderErrorBoundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { failed: false, phase: "returning" };
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopWaiting: (() => void) | null = null;
  private returnedAt: number | null = null;

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(
      `[recovery] ${this.props.branch}: "${this.props.path}" failed to render:`,
      error,
      info.componentStack,
    );
    this.settle();
  }

  componentWillUnmount(): void {
    this.cancel();
  }

  private cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.stopWaiting?.();
    this.stopWaiting = null;
  }

  /** What comes after a failure: wait out a hold, then reset and try again. */
  private settle(): void {
    this.cancel();
    if (isCriticalWorkActive()) {
      this.setState({ phase: "held" });
      this.stopWaiting = subscribeCriticalWork(() => {
        if (!isCriticalWorkActive()) this.settle();
      });
      return;
    }
    try {
      this.props.onReset();
    } catch (error) {
      console.error(`[recovery] ${this.props.branch}: reset failed:`, error);
    }
    const repeated =
      this.props.path === "/" &&
      this.returnedAt !== null &&
      this.props.now() - this.returnedAt < RECOVERY_REPEAT_WINDOW_MS;
    this.setState({ phase: repeated ? "resting" : "returning" });
    this.timer = setTimeout(() => this.retry(), repeated ? RECOVERY_RETRY_MS : RECOVERY_RETURN_MS);
  }

  private retry(): void {
    this.timer = null;
    this.returnedAt = this.props.now();
    this.props.goHome();
    this.setState({ failed: false, phase: "returning" });
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return <RecoveryScreen phase={this.state.phase} staffCall={this.props.staffCall} />;
  }
}

/** Guards one branch of the page; it must sit inside the router. */
export function RenderRecovery(props: RenderRecoveryProps & { now?: () => number }) {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  return (
    <RenderErrorBoundary
      {...props}
      path={pathname}
      goHome={() => navigate("/", { replace: true })}
      now={props.now ?? Date.now}
    />
  );
}
