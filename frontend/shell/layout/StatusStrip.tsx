// A place at the top of the idle screen and of the ordering layout for a
// status strip that the application root supplies (the offline order queue's).
// The shell and the screens only leave the place; what fills it is the root's.

import { createContext, useContext, type ReactNode } from "react";

const StatusStripContext = createContext<ReactNode>(null);

export function StatusStripProvider({
  strip,
  children,
}: {
  strip: ReactNode;
  children: ReactNode;
}) {
  return <StatusStripContext.Provider value={strip}>{children}</StatusStripContext.Provider>;
}

export function StatusStripSlot() {
  return <>{useContext(StatusStripContext)}</>;
}
