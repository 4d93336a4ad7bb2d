import { useState, type CSSProperties } from "react";

/** A menu item's picture, or a faint cup where it has none or it fails to load. */
export function ItemPicture({
  src,
  alt,
  style,
  cupSize,
}: {
  src: string | null;
  alt: string;
  style: CSSProperties;
  cupSize: number;
}) {
  const [failed, setFailed] = useState(false);
  if (!src || failed) return <span style={{ fontSize: cupSize, opacity: 0.2 }}>☕</span>;
  return <img src={src} alt={alt} onError={() => setFailed(true)} style={style} />;
}
