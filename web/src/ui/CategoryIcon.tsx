import { memo, type ComponentType } from "react";
import { Braces, Film, Cpu, Image, Music, ScanLine, Star, Type, type LucideProps } from "lucide-react";
import type { CategoryKey } from "../model/display";

const ICONS: Record<CategoryKey, ComponentType<LucideProps>> = {
  values: Braces,
  text: Type,
  image: Image,
  video: Film,
  audio: Music,
  model: Cpu,
  dataset: ScanLine,
  other: Star,
};

/** The one icon of each catalog category, shared by cards, inspector and library. */
export const CategoryIcon = memo(function CategoryIcon({ category, size = 16 }: { category: CategoryKey; size?: number }) {
  const Icon = ICONS[category];
  return <Icon size={size} aria-hidden="true" />;
});
