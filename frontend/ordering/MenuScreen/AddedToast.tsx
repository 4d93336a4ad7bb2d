/** The short notice at the top after a line went into the cart. */
export function AddedToast({ text }: { text: string }) {
  return (
    <div
      role="status"
      style={{
        position: "fixed",
        top: 100,
        left: "50%",
        transform: "translateX(-50%)",
        background: "#1e293b",
        color: "#fff",
        padding: "14px 32px",
        borderRadius: 50,
        fontSize: 17,
        fontWeight: 700,
        zIndex: 200,
        animation: "fadeInDown 0.3s",
      }}
    >
      ✅ {text}
    </div>
  );
}
