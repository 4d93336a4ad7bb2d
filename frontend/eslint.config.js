// Imports run one way, app/ > the features > shared/ > the shell:
// - app/ (KioskApp, AppGate, AppRoutes) is the application root and may import everything.
// - The features (ordering, checkout, reconciliation, printing, admin, refund) import shared/
//   and the shell, never app/ and never one another, except through a feature's entry below.
// - shared/, the domain the features have in common, imports the shell, no feature and not app/.
// - The shell, the platform under everything (the bridge, the back-end client, the store
//   connection), imports nothing of the others.
// A feature's entry is what other features may use of it; each is documented at its top.
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

const FEATURES = ["ordering", "checkout", "reconciliation", "printing", "admin", "refund"];
const ENTRIES = {
  // The customer's current order and the creation of orders.
  reconciliation: ["OrderProvider"],
  // The store's staff and their PIN check, which the refund screen asks first.
  admin: ["staffPin"],
};

const anyOf = (folder) => [`**/${folder}/*`, `**/${folder}/**`];
const entriesOf = (folder) => (ENTRIES[folder] ?? []).map((entry) => `!**/${folder}/${entry}`);
const entryList = (folder) =>
  (ENTRIES[folder] ?? []).map((entry) => `${folder}/${entry}`).join(", ") || "none yet";
const ROOT = { group: anyOf("app"), message: "Only the application root imports app/." };
const feature = (folder, message) => ({
  group: [...anyOf(folder), ...entriesOf(folder)],
  message,
});

// The same rule for import() expressions, which no-restricted-imports does not see.
const dynamicImports = (folders) => ({
  selector: `ImportExpression[source.value=/(^|\\/)(${folders.join("|")})\\//]`,
  message: "Imports run one way (see the top of eslint.config.js).",
});

const NO_FEATURE = FEATURES.map((f) => ({
  group: anyOf(f),
  message: "shared/ and the shell import no feature; hand it in from app/.",
}));
const NO_SHARED = {
  group: anyOf("shared"),
  message: "The shell is the platform under shared/ and does not import it.",
};

const direction = [
  {
    files: ["shared/**"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [ROOT, ...NO_FEATURE] }],
      "no-restricted-syntax": ["error", dynamicImports(["app", ...FEATURES])],
    },
  },
  {
    files: ["shell/**"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [ROOT, NO_SHARED, ...NO_FEATURE] }],
      "no-restricted-syntax": ["error", dynamicImports(["app", "shared", ...FEATURES])],
    },
  },
  ...FEATURES.map((own) => {
    const others = FEATURES.filter((f) => f !== own);
    return {
      files: [`${own}/**`],
      rules: {
        "no-restricted-imports": [
          "error",
          {
            patterns: [
              ROOT,
              ...others.map((f) =>
                feature(f, `${own} imports ${f} only through its entry (${entryList(f)}).`),
              ),
            ],
          },
        ],
        "no-restricted-syntax": ["error", dynamicImports(["app", ...others])],
      },
    };
  }),
];

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  ...tseslint.configs.recommended,
  {
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
    },
  },
  ...direction,
);
