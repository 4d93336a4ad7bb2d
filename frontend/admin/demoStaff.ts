// The staff list of the demo (no store connected, or no hosted back end). Its
// PINs are for trying the staff screens during development only: a production
// build carries an empty list, so no PIN ever ships in the page.

export interface DemoStaffEntry {
  id: string;
  name: string;
  role: string;
  avatar: string;
  isActive: boolean;
  pin: string;
}

const DEVELOPMENT_ENTRIES: readonly DemoStaffEntry[] = [
  {
    id: "demo-manager",
    name: "데모 매니저",
    role: "manager",
    avatar: "👩‍💼",
    isActive: true,
    pin: "1234",
  },
  {
    id: "demo-cashier-1",
    name: "데모 캐셔 1",
    role: "cashier",
    avatar: "🧑‍🍳",
    isActive: true,
    pin: "1111",
  },
  {
    id: "demo-cashier-2",
    name: "데모 캐셔 2",
    role: "cashier",
    avatar: "🧑",
    isActive: true,
    pin: "2222",
  },
];

export const DEMO_STAFF: readonly DemoStaffEntry[] = import.meta.env.DEV ? DEVELOPMENT_ENTRIES : [];
